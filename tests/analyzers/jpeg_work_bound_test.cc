// Pictures whose header declares far more than their data carries: the decode test calls them
// damaged without decoding what is not there, while real pictures, even tiny flat ones of many
// pixels, keep their verdict.
#include "analyzers/jpeg_work_bound.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "analyzers/jpeg_decode.h"
#include "analyzers/jpg_analyzer.h"
#include "fixtures.h"
#include "jpeg_encode.h"

namespace kz {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Flat(int width, int height, int channels, const test::JpegEncodeOptions& options,
           const std::vector<test::JpegScan>& scans = {}) {
  const std::vector<std::uint8_t> pixels(
      static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * channels, 0x80);
  return test::EncodeJpegPixels(pixels.data(), width, height, channels, options, scans);
}

// The frame header's height and width set to the given values.
Bytes Declaring(Bytes jpeg, int width, int height) {
  for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
    const std::uint8_t code = jpeg[i + 1];
    if (jpeg[i] == 0xFF && (code == 0xC0 || code == 0xC2 || code == 0xC9 || code == 0xCA)) {
      jpeg[i + 5] = static_cast<std::uint8_t>(height >> 8);
      jpeg[i + 6] = static_cast<std::uint8_t>(height);
      jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8);
      jpeg[i + 8] = static_cast<std::uint8_t>(width);
      return jpeg;
    }
  }
  ADD_FAILURE() << "no frame header";
  return jpeg;
}

bool Fails(const Bytes& jpeg) {
  return DecodeFails(jpeg.data(), static_cast<std::uint32_t>(jpeg.size()));
}

// A progressive script of one scan per band and bit for each listed component, after one DC
// scan of every component: 1 + 63 * 11 scans a component.
std::vector<test::JpegScan> OneScanPerBandAndBit(std::initializer_list<int> components) {
  std::vector<test::JpegScan> scans = {{-1, 0, 0, 0, 0}};
  for (const int c : components) {
    for (int k = 1; k < 64; ++k) {
      scans.push_back({c, k, k, 0, 10});
      for (int al = 9; al >= 0; --al) scans.push_back({c, k, k, al + 1, al});
    }
  }
  return scans;
}

test::JpegEncodeOptions Coding(bool progressive, bool arithmetic) {
  test::JpegEncodeOptions options;
  options.progressive = progressive;
  options.arithmetic = arithmetic;
  return options;
}

TEST(DecodeWorkBound, DeclaredFramesTheDataCannotCarryAreDamage) {
  const test::JpegEncodeOptions baseline;
  const test::JpegEncodeOptions arithmetic = Coding(false, true);
  const test::JpegEncodeOptions progressive = Coding(true, false);
  const test::JpegEncodeOptions arithmeticProgressive = Coding(true, true);
  struct Case {
    const char* name;
    Bytes jpeg;
    bool fails;
  };
  const std::vector<Case> cases = {
      // A flat picture costs an arithmetic coder almost nothing: 4 million pixels in a few
      // hundred bytes are a real picture.
      {"arithmetic, flat 2048x2048", Flat(2048, 2048, 3, arithmetic), false},
      {"arithmetic progressive, flat 1024x1024", Flat(1024, 1024, 3, arithmeticProgressive), false},
      {"Huffman progressive, flat 1024x1024", Flat(1024, 1024, 1, progressive), false},
      {"arithmetic, 64x64 declaring 65500x65500",
       Declaring(Flat(64, 64, 1, arithmetic), 65500, 65500), true},
      // The coder's last zero bytes are left out of the file, so a picture's data can end long
      // before its blocks do: this one is flat, as its 16384x16384 would be.
      {"arithmetic, flat 64x64 declaring 11585x11585 (at its pixel cap)",
       Declaring(Flat(64, 64, 3, arithmetic), 11585, 11585), false},
      {"arithmetic, flat 64x64 declaring 11586x11586 (over its pixel cap)",
       Declaring(Flat(64, 64, 3, arithmetic), 11586, 11586), true},
      {"arithmetic progressive, 64x64 declaring 10000x10000 (over the whole-picture buffer cap)",
       Declaring(Flat(64, 64, 3, arithmeticProgressive), 10000, 10000), true},
      {"Huffman progressive, 64x64 declaring 65500x65500",
       Declaring(Flat(64, 64, 3, progressive), 65500, 65500), true},
      {"Huffman progressive, 64x64 declaring 2048x2048",
       Declaring(Flat(64, 64, 1, progressive), 2048, 2048), true},
      {"baseline, 64x64 declaring 8000x8000", Declaring(Flat(64, 64, 3, baseline), 8000, 8000),
       true},
      {"progressive, 694 scans", Flat(16, 16, 3, Coding(true, false), OneScanPerBandAndBit({0})),
       false},
      {"progressive, 2080 scans (more than any encoder writes)",
       Flat(16, 16, 3, Coding(true, false), OneScanPerBandAndBit({0, 1, 2})), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Fails(c.jpeg), c.fails) << c.name << " (" << c.jpeg.size() << " bytes)";
    EXPECT_EQ(
        DecodeFails(c.jpeg.data(), static_cast<std::uint32_t>(c.jpeg.size()), DecodeScale::kFull),
        c.fails)
        << c.name << ", full size";
  }
}

// The repair's search decodes every embedded candidate: ones declaring frames their data cannot
// carry are passed over at once, and the real thumbnail behind them is found.
TEST(DecodeWorkBound, RepairPassesOverCandidatesThatCannotBePictures) {
  const Bytes hostile = Declaring(Flat(64, 64, 1, Coding(false, true)), 65500, 65500);
  const Bytes thumbnail = test::EncodeJpeg(160, 120);
  const Bytes damaged =
      test::DamagedFollowedBy(test::EncodeJpeg(640, 480), {hostile, hostile, hostile, thumbnail});
  CJPGAnalyzer analyzer;
  std::vector<std::uint8_t> output(damaged.size());
  std::int64_t outputSize = static_cast<std::int64_t>(output.size());
  std::int32_t enlarge = 0;
  ASSERT_TRUE(analyzer.RepairData(damaged.data(), static_cast<std::int64_t>(damaged.size()),
                                  output.data(), &outputSize, &enlarge, 1));
  EXPECT_EQ(Bytes(output.begin(), output.begin() + outputSize), thumbnail);
}

TEST(DecodeWorkBound, FloorOfBitsPerBlockAndCaps) {
  const std::uint64_t bytes = 1000;
  struct Case {
    const char* name;
    FrameFacts frame;
    bool carries;
  };
  const auto cases = std::to_array<Case>({
      {"Huffman sequential, 2 bits a block", {64 * 4000, 4000, false, false, false, bytes}, true},
      {"Huffman sequential, one block more", {64 * 4001, 4001, false, false, false, bytes}, false},
      {"Huffman progressive, 1 bit a block", {64 * 8000, 8000, false, true, true, bytes}, true},
      {"Huffman progressive, one block more", {64 * 8001, 8001, false, true, true, bytes}, false},
      // The arithmetic coder's data may end long before its blocks do.
      {"arithmetic, millions of blocks in 1 byte",
       {64 << 21, 1 << 21, true, false, false, 1},
       true},
      {"at the pixel cap", {kMaxFramePixels, 1, false, false, false, bytes}, true},
      {"over the pixel cap", {kMaxFramePixels + 1, 1, false, false, false, bytes}, false},
      {"arithmetic, at its pixel cap", {kMaxArithmeticFramePixels, 1, true, false, false, 1}, true},
      {"arithmetic, over its pixel cap",
       {kMaxArithmeticFramePixels + 1, 1, true, false, false, bytes},
       false},
      {"no pixels", {0, 0, false, false, false, bytes}, false},
      {"arithmetic, several scans, at the buffer cap",
       {64, kMaxArithmeticMultiScanBlocks, true, true, true, 1 << 20},
       true},
      {"arithmetic, several scans, over the buffer cap",
       {64, kMaxArithmeticMultiScanBlocks + 1, true, true, true, 1 << 20},
       false},
      {"Huffman, several scans, beyond the arithmetic buffer cap",
       {64, kMaxArithmeticMultiScanBlocks + 1, false, true, true, 1 << 20},
       true},
  });
  for (const Case& c : cases) EXPECT_EQ(DataCanCarryFrame(c.frame), c.carries) << c.name;
}

}  // namespace
}  // namespace kz
