#include "enhance/thumbnail_break.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "enhance/content_break_calibration.h"
#include "enhance/damage.h"
#include "enhance/exif_thumbnail.h"
#include "fixtures.h"

namespace kz::enhance {
namespace {

using testing::Bytes;

constexpr int kMcu = 16;

// The picture with channel's samples raised by amount from MCU (row, column) on, in raster order
// of 16x16 MCUs: what a misread DC value leaves once the decoder is back in step.
Plane8 OffsetFrom(const Plane8& p, int row, int column, int channel, int amount) {
  Plane8 out = p;
  const int columns = (p.width + kMcu - 1) / kMcu;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const int mcu = y / kMcu * columns + x / kMcu;
      if (mcu < row * columns + column) continue;
      auto& v = out.pixels[(static_cast<std::size_t>(y) * p.width + x) * p.channels + channel];
      v = static_cast<std::uint8_t>(std::clamp(v + amount, 0, 255));
    }
  }
  return out;
}

// The camera's thumbnail of a picture: shrunk, with a tone of its own (a little less contrast and
// a lift), stored at quality 75 and decoded again.
Plane8 ThumbnailOf(const Plane8& p, int factor = 4) {
  Plane8 small = testing::Shrink(p, factor);
  for (auto& v : small.pixels) v = static_cast<std::uint8_t>((v * 7) / 8 + 12);
  const Bytes jpeg = testing::EncodeFixture(small, {.quality = 75});
  return DecodeJpeg(jpeg.data(), jpeg.size(), DecodeOptions{.out_space = JCS_RGB}).image;
}

ThumbnailBreak Score(const Plane8& picture, const Plane8& thumbnail) {
  return ScoreAgainstThumbnail(ThumbnailInput{.picture = &picture,
                                              .output_height = picture.height,
                                              .thumbnail = &thumbnail,
                                              .mcu_height = kMcu});
}

// An intact picture agrees with its thumbnail wherever the camera's tone and resampling differ,
// letterboxed or not; an offset from an MCU on stands out above every intact picture's evidence
// the thresholds were fitted on, at the offset's MCU row, in whichever component it lies. (An
// offset over most of the picture pulls the fit towards itself and shows weaker: the cases lie
// in the lower half.)
TEST(ThumbnailBreakTest, AnOffsetStandsOutAgainstTheThumbnailAtItsRow) {
  const Plane8 scene = testing::MakeScene(384, 256, 3, 5);
  const Plane8 thumb = ThumbnailOf(scene);
  const ThumbnailBreak intact = Score(scene, thumb);
  ASSERT_TRUE(intact.compared);
  EXPECT_LT(intact.evidence, kThumbnailBreakThresholds.proven);
  // A 3:2 picture in a 4:3 thumbnail between bars, as some cameras store it.
  const ThumbnailBreak boxed = Score(scene, testing::Letterbox(thumb, thumb.width * 3 / 4));
  ASSERT_TRUE(boxed.compared);
  EXPECT_LT(boxed.evidence, kThumbnailBreakThresholds.proven);

  struct Case {
    int row, column, channel, amount;
  };
  for (const Case c : std::to_array<Case>(
           {{8, 7, 0, 24}, {7, 3, 2, 24}, {10, 20, 2, 30}, {12, 4, 0, -32}, {13, 11, 1, 24}})) {
    const ThumbnailBreak damaged =
        Score(OffsetFrom(scene, c.row, c.column, c.channel, c.amount), thumb);
    EXPECT_GT(damaged.evidence, kThumbnailBreakThresholds.proven)
        << "from MCU " << c.row << "," << c.column << " in channel " << c.channel;
    EXPECT_EQ(damaged.mcu_row, c.row) << "from MCU " << c.row << "," << c.column;
  }
  // Damage below the rows decoded is not looked at: the picture holds only those rows.
  Plane8 top = OffsetFrom(scene, 12, 0, 0, 20);
  top.height = 12 * kMcu;
  top.pixels.resize(static_cast<std::size_t>(top.width) * top.height * top.channels);
  const ThumbnailBreak clean_part = ScoreAgainstThumbnail(ThumbnailInput{
      .picture = &top, .output_height = scene.height, .thumbnail = &thumb, .mcu_height = kMcu});
  ASSERT_TRUE(clean_part.compared);
  EXPECT_LT(clean_part.evidence, kThumbnailBreakThresholds.proven);
}

// A thumbnail whose tone an editor changed across the picture (a gradient from top to bottom)
// parts from its picture slowly: the halves' means move apart, but the difference steps nowhere,
// and without proof of damage that counts for nothing. An offset steps by its whole move where it
// starts.
TEST(ThumbnailBreakTest, AThumbnailThatDriftsFromItsPictureStepsNowhere) {
  const Plane8 scene = testing::MakeScene(512, 512, 3, 5);
  Plane8 drifting = ThumbnailOf(scene);
  for (int y = 0; y < drifting.height; ++y) {
    const int lift = 8 - 16 * y / (drifting.height - 1);
    for (int x = 0; x < drifting.width; ++x) {
      auto& v = drifting.pixels[(static_cast<std::size_t>(y) * drifting.width + x) * 3];
      v = static_cast<std::uint8_t>(std::clamp(v + lift, 0, 255));
    }
  }
  const ThumbnailBreak drift = Score(scene, drifting);
  ASSERT_TRUE(drift.compared);
  EXPECT_GT(drift.evidence, kThumbnailBreakThresholds.plain);
  EXPECT_LT(drift.step, kThumbnailBreakThresholds.plain_step);

  const ThumbnailBreak offset = Score(OffsetFrom(scene, 9, 7, 0, 24), ThumbnailOf(scene));
  EXPECT_GT(offset.evidence, kThumbnailBreakThresholds.plain);
  EXPECT_GT(offset.step, kThumbnailBreakThresholds.plain_step);
}

// Through the rating, in a file cut near its end (the decoder's warning proves damage, but names
// only the last rows): beside its own thumbnail it rates from the cut, beside a thumbnail that
// differs from some MCU on it rates from that MCU's row, though its content runs smoothly across
// it (only the thumbnail can tell). Without the cut, a strong parting that steps counts as well;
// a faint one is no proof by itself, as a thumbnail that another program wrote may differ from
// its picture as much.
TEST(ThumbnailBreakTest, WhereDamageIsProvedItRatesFromWhereThePictureLeavesItsThumbnail) {
  const Plane8 scene = testing::MakeScene(320, 240, 3, 31);
  const Bytes main = testing::EncodeFixture(scene, {});
  const std::size_t data = testing::ScanDataStart(main);
  const Bytes cut(main.begin(), main.begin() + static_cast<std::ptrdiff_t>(
                                                   data + (main.size() - data) * 97 / 100));
  const auto rate = [](const Bytes& picture, const Plane8& thumbnail_scene) {
    const Bytes thumb =
        testing::EncodeFixture(testing::Shrink(thumbnail_scene, 4), {.quality = 75});
    const Bytes photo = testing::WithExif(picture, 1, thumb);
    EXPECT_TRUE(GatherEvidence(photo.data(), photo.size()).thumbnail.compared);
    return RateDamage(photo.data(), photo.size());
  };
  const int from_cut = rate(cut, scene);
  ASSERT_GT(from_cut, 0);
  EXPECT_LT(from_cut, 10);
  EXPECT_EQ(rate(main, scene), 0);
  struct Case {
    int row, amount;
    bool faint;
  };
  for (const Case c : std::to_array<Case>(
           {{6, -24, false}, {8, -24, false}, {11, -24, false}, {8, -8, true}, {11, -10, true}})) {
    const Plane8 other = OffsetFrom(scene, c.row, 5, 1, c.amount);
    // 4:2:0 chroma, smoothly upsampled, blends the row above an MCU row's edge.
    const int expected = (100 * (240 - (c.row * kMcu - 1)) + 239) / 240;
    EXPECT_EQ(rate(cut, other), expected) << "from MCU row " << c.row << " by " << c.amount;
    EXPECT_EQ(rate(main, other), c.faint ? 0 : expected)
        << "from MCU row " << c.row << " by " << c.amount << ", nothing proved";
  }
}

// A spliced stretch decodes to content of its own, which has nothing to do with the thumbnail:
// from the MCU row where it starts, the picture stops resembling its thumbnail far more than any
// intact picture the thresholds were fitted on does, letterboxed or not, in preview-sized
// pictures (their thumbnails half their size). Most of the picture may be such
// content (the fit is taken from above the split, and the bars are read from the thumbnail
// alone, not from how well it fits).
TEST(ThumbnailBreakTest, APictureStopsResemblingItsThumbnailWhereASplicedStretchStarts) {
  struct Size {
    int width, height, factor;
    const GarbageThresholds& thresholds;
  };
  for (const Size size : std::to_array<Size>({{240, 160, 2, kSmallThumbnailGarbageThresholds},
                                              {192, 128, 2, kSmallThumbnailGarbageThresholds}})) {
    const Plane8 scene = testing::MakeScene(size.width, size.height, 3, 5);
    const Plane8 thumb = ThumbnailOf(scene, size.factor);
    const Plane8 boxed = testing::Letterbox(thumb, thumb.width * 3 / 4);
    for (const Plane8* t : {&thumb, &boxed}) {
      const ThumbnailBreak intact = Score(scene, *t);
      ASSERT_TRUE(intact.compared);
      EXPECT_LT(intact.garbage, size.thresholds.plain) << size.width;
    }
    const Bytes main = testing::EncodeFixture(scene, {});
    const Bytes donor =
        testing::EncodeFixture(testing::MakeScene(size.width, size.height, 3, 77), {});
    const Plane8 decoded = DecodeJpeg(main.data(), main.size(), {.out_space = JCS_RGB}).image;
    for (const double share : {0.4, 0.55, 0.7}) {
      const Bytes spliced = testing::SpliceScanData(main, share, main.size() / 8, donor);
      const Plane8 damaged =
          DecodeJpeg(spliced.data(), spliced.size(), {.out_space = JCS_RGB}).image;
      ASSERT_EQ(damaged.pixels.size(), decoded.pixels.size());
      // The first row that the stretch's content fills: most of its samples differ from the
      // intact decode's.
      int first = 0;
      const std::size_t row = static_cast<std::size_t>(scene.width) * 3;
      for (; first < scene.height; ++first) {
        std::size_t differ = 0;
        for (std::size_t i = first * row; i < (first + 1) * row; ++i) {
          differ += std::abs(decoded.pixels[i] - damaged.pixels[i]) > 2 ? 1 : 0;
        }
        if (2 * differ > row) break;
      }
      ASSERT_LT(first, scene.height);
      for (const Plane8* t : {&thumb, &boxed}) {
        const ThumbnailBreak b = Score(damaged, *t);
        EXPECT_GT(b.garbage, size.thresholds.plain) << size.width << " spliced at " << share;
        // Where the stretch's content starts, its block means may still be the picture's (the
        // DC values wander off only as the decoder reads on): at most a row late.
        EXPECT_GE(b.garbage_mcu_row, first / kMcu) << size.width << " spliced at " << share;
        EXPECT_LE(b.garbage_mcu_row, first / kMcu + 1) << size.width << " spliced at " << share;
      }
    }
  }
}

// Nothing is compared where the thumbnail cannot stand for the picture.
TEST(ThumbnailBreakTest, ThumbnailsThatCannotStandForThePictureAreNotCompared) {
  const Plane8 scene = testing::MakeScene(96, 64, 3, 5);
  const Plane8 grey = testing::MakeScene(96, 64, 1, 5);
  struct Case {
    const char* name;
    Plane8 picture, thumbnail;
  };
  const auto cases = std::to_array<Case>({
      {"larger than the picture", scene, testing::MakeScene(192, 128, 3, 5)},
      {"too few samples", scene, testing::Shrink(scene, 16)},
      {"no picture rows", Plane8{96, 0, 3, {}}, testing::Shrink(scene, 2)},
  });
  for (const Case& c : cases) {
    EXPECT_FALSE(Score(c.picture, c.thumbnail).compared) << c.name;
  }
  // A grey picture is compared in its one component.
  EXPECT_TRUE(Score(grey, testing::Shrink(scene, 2)).compared);
}

TEST(ExifThumbnailTest, FindsTheThumbnailIfd1NamesAndNothingOutsideTheSegment) {
  const Bytes thumb = testing::EncodeFixture(testing::MakeScene(40, 30, 3, 2), {});
  const Bytes main = testing::EncodeFixture(testing::MakeScene(160, 120, 3, 2), {});
  const Bytes photo = testing::WithExif(main, 6, thumb);
  const auto found = FindExifThumbnail(photo);
  ASSERT_EQ(found.size(), thumb.size());
  EXPECT_TRUE(std::equal(found.begin(), found.end(), thumb.begin()));
  EXPECT_TRUE(FindExifThumbnail(main).empty()) << "no Exif segment";
  EXPECT_TRUE(FindExifThumbnail(testing::WithExif(main, 6, {})).empty()) << "no IFD1";
  // The thumbnail's length one byte past the segment; its first byte no SOI.
  const std::size_t tiff = 12;  // after SOI, the segment's header and "Exif\0\0"
  const std::size_t length_at = tiff + 8 + 2 + 12 + 4 + 2 + 12 + 8;
  Bytes too_long = photo;
  too_long[length_at] = static_cast<std::uint8_t>(thumb.size() + 1);
  too_long[length_at + 1] = static_cast<std::uint8_t>((thumb.size() + 1) >> 8);
  EXPECT_TRUE(FindExifThumbnail(too_long).empty()) << "past the segment";
  Bytes not_jpeg = photo;
  not_jpeg[tiff + 8 + 2 + 12 + 4 + 2 + 24 + 4] = 0;
  EXPECT_TRUE(FindExifThumbnail(not_jpeg).empty()) << "no SOI";
  // Every cut of the file is read safely; once the segment is whole, the thumbnail is found.
  const std::size_t segment_end = 4 + ((photo[4] << 8) | photo[5]);
  for (std::size_t n = 0; n < segment_end + 8; ++n) {
    const auto part = FindExifThumbnail(std::span(photo.data(), n));
    EXPECT_EQ(part.size(), n >= segment_end ? thumb.size() : 0u) << "cut at " << n;
  }
}

}  // namespace
}  // namespace kz::enhance
