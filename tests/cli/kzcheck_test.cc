#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "fixtures.h"
#include "kzcheck_run.h"

namespace kz {
namespace {

using test::Bytes;

using test::Kzcheck;
using test::Outcome;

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
    std::vector<std::string> files;
    int status;
    std::string lines;  // the result lines only
  };
  const auto cases = std::to_array<Case>({
      {{file("good.jpg"), file("x.png"), file("x.nef")},
       0,
       "intact\t" + file("good.jpg") + "\nunsupported\t" + file("x.png") + "\nunsupported\t" +
           file("x.nef") + "\n"},
      {{file("good.gif"), file("bad.jpg")},
       1,
       "intact\t" + file("good.gif") + "\ndamaged\t" + file("bad.jpg") + "\n"},
      {{file("missing.jpg"), file("bad.jpg")}, 2, "damaged\t" + file("bad.jpg") + "\n"},
      {{}, 2, ""},
  });
  for (const Case& c : cases) {
    std::vector<std::string> args = {"check"};
    args.insert(args.end(), c.files.begin(), c.files.end());
    const Outcome run = Kzcheck(dir_, args);
    EXPECT_EQ(run.status, c.status) << c.lines;
    EXPECT_EQ(test::WithoutBlockLines(run.out), c.lines);
  }
}

TEST_F(KzcheckTest, RepairWritesTheRecoveredPictureOrNothing) {
  const Outcome repaired = Kzcheck(dir_, {"repair", file("bad.jpg"), "-o", file("out.jpg")});
  EXPECT_EQ(repaired.status, 0);
  EXPECT_EQ(repaired.out, "repaired\t" + std::to_string(thumbnail_.size()) + "\tenlarge=1\n");
  EXPECT_EQ(test::ReadAll(file("out.jpg")), thumbnail_);

  test::WriteAll(file("keep.jpg"), {'k'});
  const Outcome failed = Kzcheck(dir_, {"repair", file("good.jpg"), "-o", file("keep.jpg")});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, "not-repaired\n");
  EXPECT_EQ(test::ReadAll(file("keep.jpg")), Bytes{'k'}) << "OUT is left alone";

  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
           {"repair", file("bad.jpg"), "-o"}, {"repair", "-o"}, {"frobnicate"}, {}}) {
    EXPECT_EQ(Kzcheck(dir_, bad).status, 2) << ::testing::PrintToString(bad);
  }
  EXPECT_EQ(Kzcheck(dir_, {"--help"}).status, 0);
}

}  // namespace
}  // namespace kz
