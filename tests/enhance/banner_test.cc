#include "enhance/banner.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "enhance/content_break_calibration.h"
#include "enhance/damage.h"
#include "fixtures.h"
#include "jpeg_encode.h"

namespace kz::enhance {
namespace {

using testing::Bytes;

// The scene with its bottom `rows` set to `ground` in every channel, and where `text`, glyph-like
// strokes of yellow across the band's left half, as a camera burns in a date.
Plane8 WithBand(Plane8 p, int rows, std::uint8_t ground, bool text) {
  constexpr std::array<std::uint8_t, 3> kYellow = {255, 200, 40};
  const int top = p.height - rows;
  for (int y = top; y < p.height; ++y) {
    const bool glyph_row = y >= top + rows / 5 && y < p.height - rows / 5;
    for (int x = 0; x < p.width; ++x) {
      const bool stroke = text && glyph_row && x >= p.width / 20 && x < p.width / 2 &&
                          (x % 7 < 2 || (y - top) % 9 < 2);
      for (int c = 0; c < p.channels; ++c) {
        p.pixels[(static_cast<std::size_t>(y) * p.width + x) * p.channels + c] =
            stroke ? kYellow[p.channels == 1 ? 1 : c] : ground;
      }
    }
  }
  return p;
}

TEST(BannerTest, IsTheBandAlongTheBottomThatIsBlackOrWhiteButForItsText) {
  const Plane8 scene = testing::MakeScene(240, 160, 1, 4);
  struct Case {
    const char* name;
    Plane8 picture;
    int top;
  };
  const auto cases = std::to_array<Case>({
      {"a black band with a date", WithBand(scene, 12, 0, true), 148},
      {"a white band with a date", WithBand(scene, 12, 255, true), 148},
      {"a band of one row", WithBand(scene, 1, 0, false), 159},
      {"the scene alone", scene, 160},
      // Damage that left the rows below it black is no banner.
      {"a band taller than an eighth of the picture", WithBand(scene, 24, 0, true), 160},
      {"a black picture", WithBand(scene, 160, 0, false), 160},
      {"a black band above a scene's last row",
       WithBand(WithBand(scene, 12, 0, true), 1, 128, false), 160},
  });
  for (const Case& c : cases) EXPECT_EQ(BannerTop(c.picture), c.top) << c.name;
}

// A banner's glyphs are passed over by the searches of the blocks, whatever their terms; the
// scene above it is searched as before: the same magnitude in a block above it rates from there.
TEST(BannerTest, TheSearchesPassOverABannerButNotTheSceneAboveIt) {
  constexpr int kBandTop = 296;  // a block row's top, at half size too
  const Bytes intact = testing::EncodeFixture(
      WithBand(testing::MakeScene(480, 320, 3, 31), 320 - kBandTop, 0, true), {.quality = 88});
  ASSERT_EQ(RateDamage(intact.data(), intact.size()), 0);
  EXPECT_EQ(GatherEvidence(intact.data(), intact.size()).banner_top, kBandTop);
  struct Case {
    const char* name;
    int block_row;
    bool counts;
  };
  for (const Case& c : std::to_array<Case>({
           {"in the banner", kBandTop / 8 + 1, false},
           {"above the banner", kBandTop / 8 - 6, true},
       })) {
    const Bytes damaged = test::SetJpegCoefficient(intact, 0, c.block_row, 12, 35, 40);
    ASSERT_FALSE(damaged.empty()) << c.name;
    const int truth = testing::TrueDamagedShare(intact, damaged);
    ASSERT_GT(truth, 0) << c.name;  // the block shows
    EXPECT_EQ(RateDamage(damaged.data(), damaged.size()), c.counts ? truth : 0) << c.name;
  }
}

// The camera's thumbnail holds the banner too, but resampled: its edge blends across a row or two
// of the thumbnail and parts from the picture's there as an offset would. The picture is
// compared above it: no parting is placed at the banner's edge.
TEST(BannerTest, TheThumbnailIsComparedAboveTheBanner) {
  constexpr int kBandTop = 336, kMcu = 16;
  for (const int seed : {31, 32, 33}) {
    const Plane8 scene = WithBand(testing::MakeScene(480, 360, 3, seed), 360 - kBandTop, 0, true);
    const Bytes thumb = testing::EncodeFixture(testing::Shrink(scene, 3), {.quality = 80});
    const Bytes photo = testing::WithExif(testing::EncodeFixture(scene, {.quality = 88}), 1, thumb);
    const DamageEvidence ev = GatherEvidence(photo.data(), photo.size());
    ASSERT_TRUE(ev.thumbnail.compared) << seed;
    EXPECT_LT(ev.thumbnail.mcu_row * kMcu, kBandTop - kMcu) << seed;
    EXPECT_LT(ev.thumbnail.evidence, kThumbnailBreakThresholds.proven / 2) << seed;
    EXPECT_EQ(RateDamage(photo.data(), photo.size()), 0) << seed;
  }
}

}  // namespace
}  // namespace kz::enhance
