/*
 * Encodes small synthetic pictures in memory, runs them through EnlargeJpeg and checks the
 * outcome. A shared helper turns the returned byte count into a buffer, so an empty buffer stands
 * for failure in every test that uses it. Successful output is decoded again to compare size,
 * colour model, sampling and quality with the source. The failure tests cover capacity, damaged
 * headers, CMYK, a null source and oversized dimensions. One test skips JPEG and measures the
 * Lanczos resampler alone.
 */
#include "enhance/enlarge.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "enhance/lanczos.h"
#include "enhance/quality.h"
#include "fixtures.h"

namespace kz::enhance {
namespace {

using testing::Bytes;

// Trims the target to the byte count EnlargeJpeg returns, so a return of 0 gives an empty buffer.
// The default capacity is 4 MiB.
Bytes Enlarge(const Bytes& source, std::size_t capacity = 1 << 22) {
  Bytes target(capacity);
  target.resize(EnlargeJpeg(source.data(), source.size(), target.data(), target.size()));
  return target;
}

TEST(EnlargeTest, DoublesTheSizeAndKeepsColourSpaceSamplingAndQuality) {
  struct Case {
    const char* name;
    int channels;
    testing::JpegSpec spec;
    ColorModel color;
    int h_samp0;
  };
  const auto cases = std::to_array<Case>({
      {"colour 4:2:0 q75", 3, {.quality = 75}, ColorModel::kYCbCr, 2},
      {"colour 4:4:4 q92", 3, {.quality = 92, .subsample = false}, ColorModel::kYCbCr, 1},
      {"grey q60", 1, {.quality = 60}, ColorModel::kGray, 1},
      {"progressive q85", 3, {.quality = 85, .progressive = true}, ColorModel::kYCbCr, 2},
      {"odd size q50", 3, {.quality = 50}, ColorModel::kYCbCr, 2},
  });
  for (const Case& c : cases) {
    // The first letter of the name picks the size: only "odd size q50" gets 77 x 51, which must
    // come out as 154 x 102. A new case whose name starts with 'o' would get that size too.
    const int w = c.name[0] == 'o' ? 77 : 160, h = c.name[0] == 'o' ? 51 : 120;
    const Bytes source = testing::EncodeFixture(testing::MakeScene(w, h, c.channels, 7), c.spec);
    const Bytes out = Enlarge(source);
    ASSERT_FALSE(out.empty()) << c.name;
    const DecodeResult d = DecodeJpeg(out.data(), out.size(), DecodeOptions{.out_space = JCS_RGB});
    ASSERT_TRUE(d.decoded) << c.name;
    EXPECT_EQ(d.warnings, 0) << c.name;
    EXPECT_EQ(d.width, 2 * w) << c.name;
    EXPECT_EQ(d.height, 2 * h) << c.name;
    EXPECT_EQ(d.color, c.color) << c.name;
    EXPECT_EQ(d.h_samp[0], c.h_samp0) << c.name;
    EXPECT_EQ(EstimateIjgQuality(d.luma_quant), c.spec.quality) << c.name;
  }
}

TEST(EnlargeTest, RecoversAHalvedSceneBetterThanPixelRepetition) {
  // A scene without noise, halved and doubled again, must come back close to itself; repeating
  // pixels is the floor any resampler worth its name must beat clearly.
  Plane8 scene = testing::MakeScene(256, 192, 1, 3);
  const Plane8 smooth = ResizeLanczos3(testing::Shrink(scene, 2), 256, 192);
  const Plane8 half = testing::Shrink(scene, 2);
  Plane8 repeated = scene;
  for (int y = 0; y < 192; ++y) {
    // 128 is the width of half. Pixel (5, 3) reads (2, 1), which is index 130.
    for (int x = 0; x < 256; ++x) repeated.pixels[y * 256 + x] = half.pixels[(y / 2) * 128 + x / 2];
  }
  // The margin is 1 dB.
  EXPECT_GT(testing::Psnr(scene, smooth), testing::Psnr(scene, repeated) + 1.0);
}

TEST(EnlargeTest, FailsWithoutWritingOnBadInputOrSmallCapacity) {
  const Bytes source = testing::EncodeFixture(testing::MakeScene(64, 48, 3, 1), {});
  const Bytes full = Enlarge(source);
  ASSERT_FALSE(full.empty());

  // Together with the next block this pins the capacity limit: the exact output size must succeed
  // and one byte less must fail.
  Bytes exact(full.size());
  EXPECT_EQ(EnlargeJpeg(source.data(), source.size(), exact.data(), exact.size()), full.size());
  EXPECT_EQ(exact, full);

  Bytes small(full.size() - 1, 0xAB);
  EXPECT_EQ(EnlargeJpeg(source.data(), source.size(), small.data(), small.size()), 0u);
  EXPECT_EQ(small, Bytes(full.size() - 1, 0xAB)) << "a failed call wrote into the target";

  const Bytes garbage(500, 0x5A);
  // With three components the SOS segment takes 14 bytes including its marker, so cutting 20 bytes
  // before the scan data leaves no SOS at all.
  const Bytes header_only(source.begin(), source.begin() + testing::ScanDataStart(source) - 20);
  const Bytes cmyk =
      testing::EncodeFixture(testing::MakeScene(32, 32, 3, 2), {.subsample = false, .cmyk = true});
  for (const Bytes* bad : {&garbage, &header_only, &cmyk}) EXPECT_TRUE(Enlarge(*bad).empty());
  EXPECT_EQ(EnlargeJpeg(nullptr, 10, small.data(), small.size()), 0u);
}

TEST(EnlargeTest, RefusesPicturesAboveTheLimitBeforeDecoding) {
  Bytes source = testing::EncodeFixture(testing::MakeScene(16, 16, 1, 1), {});
  // Patch the frame header to claim 4096 x 4096 pixels, four times the limit.
  for (std::size_t i = 2; i + 9 < source.size(); ++i) {
    if (source[i] == 0xFF && source[i + 1] == 0xC0) {
      // Marker, length and precision fill the first five bytes, then come height and width, high
      // byte first: 0x1000 is 4096.
      source[i + 5] = 0x10, source[i + 6] = 0x00, source[i + 7] = 0x10, source[i + 8] = 0x00;
      break;
    }
  }
  EXPECT_TRUE(Enlarge(source).empty());
}

}  // namespace
}  // namespace kz::enhance
