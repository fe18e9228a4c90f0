#include "enhance/resample.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "enhance/lanczos.h"
#include "fixtures.h"

namespace kz::enhance {
namespace {

Plane8 Ramp(int width, int height) {
  Plane8 p{width, height, 1, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) p.pixels[static_cast<std::size_t>(y) * width + x] = 10 + 2 * x;
  }
  return p;
}

TEST(ResampleTest, AnyFactorFollowsTheSourceGeometry) {
  const Plane8 ramp = Ramp(50, 20);
  for (const double factor : {0.6, 1.0, 2.0, 3.7, 10.0}) {
    const int width = static_cast<int>(std::lround(50 * factor));
    const Plane8 out = ResampleLanczos3(ramp, {0, 0, 50, 20}, width, 20);
    ASSERT_EQ(out.width, width);
    ASSERT_EQ(out.height, 20);
    const double scale = width / 50.0;
    // Away from the edges, where the kernel mirrors, a ramp stays the ramp at the mapped place.
    for (int x = 0; x < width; ++x) {
      const double u = (x + 0.5) / scale - 0.5;
      if (u < 4 / std::min(scale, 1.0) || u > 45 - 4 / std::min(scale, 1.0)) continue;
      EXPECT_NEAR(out.pixels[static_cast<std::size_t>(10) * width + x], 10 + 2 * u, 1.0)
          << "factor " << factor << " x " << x;
    }
  }
  const Plane8 same = ResampleLanczos3(ramp, {0, 0, 50, 20}, 50, 20);
  EXPECT_EQ(same.pixels, ramp.pixels);
}

TEST(ResampleTest, BothResamplersWriteTheSameBytesOnEveryBuild) {
  // The expected values were taken from the plain loops that the vector passes replaced; the
  // Windows build, run under Wine, must give the same bytes. The cases cover exact doubling (whose
  // middle runs in vectors), doubling from a shifted window, other factors and a row range, at
  // every vector width.
  struct Case {
    int width, height, channels;
    SourceWindow window;  // empty: ResizeLanczos3 to twice the size
    int out_width, out_height;
    RowRange rows;
    std::uint64_t hash;
  };
  const auto cases = std::to_array<Case>({
      {150, 70, 3, {}, 300, 140, {}, 7209680239742272830u},
      {33, 130, 1, {}, 66, 260, {}, 4401970632502237996u},
      {7, 5, 3, {}, 14, 10, {}, 13785816998356288624u},
      {97, 61, 3, {3.5, 2.25, 80, 50}, 160, 100, {}, 11895047960633493926u},
      {97, 61, 1, {0, 0, 97, 61}, 300, 200, {10, 50}, 5553133052354851043u},
      {97, 61, 3, {0, 0, 97, 61}, 40, 30, {}, 17596048528858736148u},
  });
  for (const Case& c : cases) {
    const Plane8 src = testing::Shapes(c.width, c.height, c.channels);
    for (const SimdLevel level : testing::SimdLevels()) {
      const Plane8 out =
          c.window.width == 0.0
              ? ResizeLanczos3(src, c.out_width, c.out_height, level)
              : ResampleLanczos3(src, c.window, c.out_width, c.out_height, c.rows, level);
      EXPECT_EQ(testing::Fnv1a(out.pixels), c.hash)
          << c.width << "x" << c.height << " to " << c.out_width << "x" << c.out_height
          << (level == SimdLevel::kBaseline ? " baseline" : " widest");
    }
  }
}

TEST(ResampleTest, WhatLiesOutsideTheWindowNeverBleedsIn) {
  // A flat scene between black bars, enlarged from its window: every output pixel is the scene.
  Plane8 scene{40, 22, 3, std::vector<std::uint8_t>(40 * 22 * 3, 200)};
  const Plane8 barred = testing::Letterbox(scene, 30);  // bars of 4 rows each
  const Plane8 out = ResampleLanczos3(barred, {0, 4, 40, 22}, 173, 95);
  ASSERT_EQ(out.height, 95);
  for (std::uint8_t v : out.pixels) ASSERT_EQ(v, 200);
}

TEST(ResampleTest, RowRangesAreRowsOfTheWholeOutput) {
  const Plane8 scene = testing::MakeScene(64, 48, 3, 4);
  const SourceWindow window{3.5, 2.25, 50.0, 40.0};
  const Plane8 whole = ResampleLanczos3(scene, window, 300, 200);
  const Plane8 part = ResampleLanczos3(scene, window, 300, 200, {120, 170});
  ASSERT_EQ(part.height, 50);
  const std::size_t stride = 300 * 3;
  EXPECT_TRUE(std::equal(part.pixels.begin(), part.pixels.end(),
                         whole.pixels.begin() + static_cast<long>(stride * 120)));
  // Nothing to sample or nowhere to put it: an empty result.
  EXPECT_EQ(ResampleLanczos3(scene, {70, 0, 5, 5}, 10, 10).width, 0);
  EXPECT_EQ(ResampleLanczos3(scene, window, 300, 200, {150, 120}).width, 0);
  EXPECT_EQ(ResampleLanczos3(scene, window, 300, 200, {0, 201}).width, 0);
  EXPECT_EQ(ResampleLanczos3(scene, {0, 0, 0, 40}, 300, 200).width, 0);
}

}  // namespace
}  // namespace kz::enhance
