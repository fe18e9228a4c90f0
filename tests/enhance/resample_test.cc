#include "enhance/resample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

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
