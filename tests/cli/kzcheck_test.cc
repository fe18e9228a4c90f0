#include <gtest/gtest.h>

#include <array>
#include <string>

#include "fixtures.h"

namespace kz {
namespace {

using test::Bytes;

struct Outcome {
  int status;
  std::string out;
};

Outcome Kzcheck(const std::string& args) {
  int status = -1;
  const Bytes out =
      test::RunCommand(std::string(KZ_PROGRAM_DIR) + "/kzcheck " + args + " 2>/dev/null", &status);
  return {status, std::string(out.begin(), out.end())};
}

class KzcheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const Bytes main = test::EncodeJpeg(200, 150, test::JpegHeader::Jfif, test::Content::Noisy, 90);
    thumbnail_ = test::EncodeJpeg(40, 30);
    test::WriteAll(file("good.jpg"), main);
    test::WriteAll(file("bad.jpg"),
                   test::DamagedFollowedBy(test::ExifJpegWithThumbnail(main, thumbnail_), {}));
    test::WriteAll(file("good.gif"),
                   test::Concat({test::GifHeader(), test::GifImage(4), test::kGifTrailer}));
    test::WriteAll(file("x.png"), main);
    test::WriteAll(file("x.nef"), main);
  }
  std::string file(const char* name) const { return (dir_.path() / name).string(); }

  test::TempDir dir_;
  Bytes thumbnail_;
};

TEST_F(KzcheckTest, CheckPrintsOneVerdictPerFile) {
  struct Case {
    std::string args;
    int status;
    std::string lines;  // the result lines only
  };
  const auto cases = std::to_array<Case>({
      {file("good.jpg") + " " + file("x.png") + " " + file("x.nef"), 0,
       "intact\t" + file("good.jpg") + "\nunsupported\t" + file("x.png") + "\nunsupported\t" +
           file("x.nef") + "\n"},
      {file("good.gif") + " " + file("bad.jpg"), 1,
       "intact\t" + file("good.gif") + "\ndamaged\t" + file("bad.jpg") + "\n"},
      {file("missing.jpg") + " " + file("bad.jpg"), 2, "damaged\t" + file("bad.jpg") + "\n"},
      {"", 2, ""},
  });
  for (const Case& c : cases) {
    const Outcome run = Kzcheck("check " + c.args);
    EXPECT_EQ(run.status, c.status) << c.args;
    std::string results;  // the walk's diagnostic lines share standard output
    for (std::size_t at = 0; at < run.out.size();) {
      const std::size_t end = run.out.find('\n', at) + 1;
      const std::string line = run.out.substr(at, end - at);
      if (line.rfind("offset:", 0) != 0) results += line;
      at = end;
    }
    EXPECT_EQ(results, c.lines) << c.args;
  }
}

TEST_F(KzcheckTest, RepairWritesTheRecoveredPictureOrNothing) {
  const Outcome repaired = Kzcheck("repair " + file("bad.jpg") + " -o " + file("out.jpg"));
  EXPECT_EQ(repaired.status, 0);
  EXPECT_EQ(repaired.out, "repaired\t" + std::to_string(thumbnail_.size()) + "\tenlarge=1\n");
  EXPECT_EQ(test::ReadAll(file("out.jpg")), thumbnail_);

  test::WriteAll(file("keep.jpg"), {'k'});
  const Outcome failed = Kzcheck("repair " + file("good.jpg") + " -o " + file("keep.jpg"));
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, "not-repaired\n");
  EXPECT_EQ(test::ReadAll(file("keep.jpg")), Bytes{'k'}) << "OUT is left alone";

  for (const std::string& bad : {std::string("repair ") + file("bad.jpg"), std::string("repair -o"),
                                 std::string("frobnicate"), std::string("")}) {
    EXPECT_EQ(Kzcheck(bad).status, 2) << bad;
  }
  EXPECT_EQ(Kzcheck("--help").status, 0);
}

}  // namespace
}  // namespace kz
