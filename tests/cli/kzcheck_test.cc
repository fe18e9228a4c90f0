/*
 * Runs the kzcheck program on generated pictures in a temporary folder and compares its exit
 * status, printed lines and written files with what is expected. The fixture writes the inputs
 * anew for each test; the runner captures standard output in a file inside the same folder and
 * returns it with the status. The salvage test depends on its order, since one run's output is the
 * existing file that the next must refuse to overwrite.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "fixtures.h"
#include "jpeg_encode.h"
#include "platform/process.h"
#include "platform/system.h"
#include "platform/text.h"
#include "stdout_to_file.h"

namespace kz {
namespace {

using test::Bytes;

// A smooth picture whose content steps (brighter, and tinted) from MCU 15 of MCU row 10 on, as a
// decoder that lost step in the data and found it again shows it; every byte is a valid JPEG.
Bytes SteppedPicture() {
  constexpr int kWidth = 480, kHeight = 320;
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(kWidth) * kHeight * 3);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // With 16-pixel MCUs the step begins at x = 240 in rows 160 to 175 and covers the full width
      // from row 176 down.
      const bool offset = y / 16 > 10 || (y / 16 == 10 && x / 16 >= 15);
      for (int c = 0; c < 3; ++c) {
        constexpr double kStep[3] = {40, 10, -35};
        // The smooth part stays within 60 to 160, so with the steps the extremes are 200 in the
        // first channel and 25 in the last, and the cast to a byte cannot wrap.
        const double v =
            110 + 50 * std::sin(x / 70.0 + c) * std::cos(y / 55.0) + (offset ? kStep[c] : 0);
        rgb[(static_cast<std::size_t>(y) * kWidth + x) * 3 + c] = static_cast<std::uint8_t>(v);
      }
    }
  }
  return test::EncodeJpegPixels(rgb.data(), kWidth, kHeight, 3, {.quality = 85});
}

struct Outcome {
  int status;
  std::string out;
};

// Runs kzcheck with these arguments, no shell between, its standard output read from a file; the
// line ends of a Windows console program read as "\n".
Outcome Kzcheck(const test::TempDir& dir, const std::vector<std::string>& args) {
  const std::string program = std::string(KZ_PROGRAM_DIR) + "/kzcheck" +
                              *platform::Utf16ToUtf8(platform::ExecutableSuffix());
  std::vector<std::u16string> argv = {*platform::AnsiToUtf16(program)};
  for (const std::string& arg : args) argv.push_back(*platform::AnsiToUtf16(arg));
  const auto output = dir.path() / "kzcheck.out";
  // Stays -1 if the program cannot be run, which no expected status equals.
  int status = -1;
  {
    test::StdoutToFile redirect(output);
    EXPECT_TRUE(redirect.ok()) << output;
    auto ran = platform::RunAndWait(argv);
    EXPECT_TRUE(ran.ok()) << ran.status().context();
    if (ran.ok()) status = *ran;
  }
  std::string out;
  for (const auto byte : test::ReadAll(output)) out += static_cast<char>(byte);
  for (std::size_t at = out.find("\r\n"); at != std::string::npos; at = out.find("\r\n", at))
    out.erase(at, 1);
  return {status, out};
}

// Gives each test its own folder of inputs; thumbnail_ keeps the exact bytes embedded in bad.jpg,
// so that a repair's output can be compared with them.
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
    // These two hold the same bytes as good.jpg, so the verdict unsupported can only come from the
    // file's name.
    test::WriteAll(file("x.png"), main);
    test::WriteAll(file("x.nef"), main);
    test::WriteAll(file("stepped.jpg"), SteppedPicture());
  }
  std::string file(const char* name) const { return (dir_.path() / name).string(); }

  test::TempDir dir_;
  Bytes thumbnail_;
};

TEST_F(KzcheckTest, CheckPrintsOneVerdictPerFile) {
  // In these cases status 0 goes with no damaged file, 1 with a damaged one, and 2 with a missing
  // file or none given. The 2 outweighs the 1: missing.jpg before bad.jpg exits with 2, yet the
  // damaged line is still printed, and the missing file gets no line on standard output.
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
      // The decoder passes the stepped picture; only a look at its content finds the break, at
      // the top of MCU row 10 (one row higher: smooth chroma upsampling reaches it).
      {{file("stepped.jpg")}, 0, "intact\t" + file("stepped.jpg") + "\n"},
      {{"--deep", file("good.jpg"), file("stepped.jpg"), file("bad.jpg"), file("good.gif")},
       1,
       "intact\t" + file("good.jpg") + "\nsuspect\t159/320\t" + file("stepped.jpg") +
           "\ndamaged\t" + file("bad.jpg") + "\nintact\t" + file("good.gif") + "\n"},
      {{"--deep"}, 2, ""},
  });
  for (const Case& c : cases) {
    std::vector<std::string> args = {"check"};
    args.insert(args.end(), c.files.begin(), c.files.end());
    const Outcome run = Kzcheck(dir_, args);
    EXPECT_EQ(run.status, c.status) << c.lines;
    std::string results;  // the walk's diagnostic lines share standard output
    for (std::size_t at = 0; at < run.out.size();) {
      // One past the newline, so that a kept line adds its own line end to results.
      const std::size_t end = run.out.find('\n', at) + 1;
      const std::string line = run.out.substr(at, end - at);
      if (line.rfind("offset:", 0) != 0) results += line;
      at = end;
    }
    EXPECT_EQ(results, c.lines);
  }
}

TEST_F(KzcheckTest, RepairWritesTheRecoveredPictureOrNothing) {
  const Outcome repaired = Kzcheck(dir_, {"repair", file("bad.jpg"), "-o", file("out.jpg")});
  EXPECT_EQ(repaired.status, 0);
  // The number printed is the size in bytes of the recovered picture, here the embedded thumbnail
  // written out unchanged.
  EXPECT_EQ(repaired.out, "repaired\t" + std::to_string(thumbnail_.size()) + "\tenlarge=1\n");
  EXPECT_EQ(test::ReadAll(file("out.jpg")), thumbnail_);

  // A one-byte file waits at the output's path, so a failed repair that emptied or replaced it
  // would show.
  test::WriteAll(file("keep.jpg"), {'k'});
  const Outcome failed = Kzcheck(dir_, {"repair", file("good.jpg"), "-o", file("keep.jpg")});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, "not-repaired\n");
  EXPECT_EQ(test::ReadAll(file("keep.jpg")), Bytes{'k'}) << "OUT is left alone";

  // The mistakes are, in turn, no output named, -o without file names, an unknown command and no
  // arguments at all; status 2 keeps them apart from the 1 of a repair that fails.
  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
           {"repair", file("bad.jpg")}, {"repair", "-o"}, {"frobnicate"}, {}}) {
    EXPECT_EQ(Kzcheck(dir_, bad).status, 2) << ::testing::PrintToString(bad);
  }
  EXPECT_EQ(Kzcheck(dir_, {"--help"}).status, 0);
}

TEST_F(KzcheckTest, SalvageWritesANewFullSizePictureOrSaysWhyNot) {
  // The number of rows before the slash is left open, so only the tail of the line is compared,
  // from "/150" to the fill's name.
  const auto salvaged = [&](const std::string& fill) {
    return std::string("/150\tfill=") + fill + "\n";
  };
  const auto ends_with = [](const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
  };
  const Outcome preview = Kzcheck(dir_, {"salvage", file("bad.jpg"), "-o", file("full.jpg")});
  EXPECT_EQ(preview.status, 0);
  EXPECT_EQ(preview.out.rfind("salvaged\t", 0), 0u) << preview.out;
  EXPECT_TRUE(ends_with(preview.out, salvaged("preview"))) << preview.out;
  const Bytes full = test::ReadAll(file("full.jpg"));
  const auto decoded = test::DecodeJpeg(full.data(), full.size());
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->width, 200);
  EXPECT_EQ(decoded->height, 150);
  EXPECT_EQ(decoded->warnings, 0);

  // Never over an existing file.
  const Outcome again =
      Kzcheck(dir_, {"salvage", file("bad.jpg"), "-o", file("full.jpg"), "--fill", "grey"});
  EXPECT_EQ(again.status, 2);
  EXPECT_EQ(test::ReadAll(file("full.jpg")), full);

  const Outcome crop =
      Kzcheck(dir_, {"salvage", file("bad.jpg"), "--fill", "crop", "-o", file("crop.jpg")});
  EXPECT_EQ(crop.status, 0);
  EXPECT_TRUE(ends_with(crop.out, salvaged("crop"))) << crop.out;
  const Bytes cropped = test::ReadAll(file("crop.jpg"));
  const auto cut = test::DecodeJpeg(cropped.data(), cropped.size());
  ASSERT_TRUE(cut.has_value());
  // stoi stops at the slash: from "90/150" it would take 90, and that number must be the height of
  // the cropped picture.
  EXPECT_EQ(cut->height, std::stoi(crop.out.substr(std::string("salvaged\t").size())));
  EXPECT_LT(cut->height, 150);

  struct Case {
    std::string input;
    int status;
    std::string out;
  };
  test::WriteAll(file("junk.jpg"), Bytes(1000, 'j'));
  const auto cases = std::to_array<Case>({
      {file("good.jpg"), 0, "intact\t150/150\tnothing written\n"},
      {file("junk.jpg"), 1, "not-salvaged\tno decodable JPEG header\n"},
  });
  for (const Case& c : cases) {
    // Both cases can share one output name because neither may create it; the first shows that an
    // intact input counts as success though no copy is written.
    const Outcome run = Kzcheck(dir_, {"salvage", c.input, "-o", file("none.jpg")});
    EXPECT_EQ(run.status, c.status) << c.input;
    EXPECT_EQ(run.out, c.out);
    EXPECT_TRUE(test::ReadAll(file("none.jpg")).empty()) << "nothing written for " << c.input;
  }
  // Each command line that names an output names a different one, since an existing file would by
  // itself give status 2 and hide the mistake under test.
  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
           {"salvage", file("bad.jpg")},
           {"salvage", file("bad.jpg"), "-o", file("x1.jpg"), "--fill", "blur"},
           {"salvage", file("bad.jpg"), "-o", file("x2.jpg"), "--fill"},
           {"salvage", file("missing.jpg"), "-o", file("x3.jpg")}}) {
    EXPECT_EQ(Kzcheck(dir_, bad).status, 2) << ::testing::PrintToString(bad);
  }
}

}  // namespace
}  // namespace kz
