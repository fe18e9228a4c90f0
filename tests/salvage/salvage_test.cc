#include "salvage/salvage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

#include "../enhance/fixtures.h"
#include "salvage/exif_orientation.h"
#include "salvage/seam_blend.h"
#include "salvage/segment_walk.h"
#include "salvage_fixtures.h"

namespace kz::salvage {
namespace {

using enhance::Plane8;
using testing::Bytes;
namespace fx = enhance::testing;

enum class Thumb { kNone, kPlain, kLetterboxed, kUpright, kAfterMain };

struct Case {
  const char* name;
  bool progressive = false;
  bool subsample = true;
  int orientation = 0;
  Thumb thumb = Thumb::kPlain;
  int cut_scan = 0;  // the scan the cut falls in
  double cut = 0.5;  // share of that scan's data kept
  int width = 320;
  int height = 240;
  int thumb_factor = 4;  // the thumbnail is this many times smaller
  // PSNR-Y of the filled rows, which a fill misplaced (bars left in, shifted, not turned) or
  // stretched the wrong way stays well below.
  double min_fill_psnr = 33.0;
  // Rows above the seam held only a first DC pass, and the thumbnail shows more: it fills all.
  bool filled_whole = false;
  // What the salvage must do.
  Outcome outcome = Outcome::kSalvaged;
  Fill fill = Fill::kPreview;
};

struct Photo {
  Plane8 scene;
  Bytes intact;
  Bytes damaged;
};

Photo Make(const Case& c) {
  Photo photo;
  photo.scene = fx::MakeScene(c.width, c.height, 3, 7);
  const Bytes main = fx::EncodeFixture(
      photo.scene, {.quality = 90, .progressive = c.progressive, .subsample = c.subsample});
  Plane8 small = fx::Shrink(photo.scene, c.thumb_factor);
  if (c.thumb == Thumb::kLetterboxed) small = fx::Letterbox(small, small.width * 3 / 4);
  Bytes thumb = fx::EncodeFixture(small, {.quality = 85});
  if (c.thumb == Thumb::kUpright) {
    // Turned as a viewer shows the picture (orientation 6: a quarter clockwise).
    Plane8 turned{small.height, small.width, 3, std::vector<std::uint8_t>(small.pixels.size())};
    for (int y = 0; y < small.height; ++y) {
      for (int x = 0; x < small.width; ++x) {
        std::copy_n(
            &small.pixels[(static_cast<std::size_t>(y) * small.width + x) * 3], 3,
            &turned.pixels[(static_cast<std::size_t>(x) * turned.width + (small.height - 1 - y)) *
                           3]);
      }
    }
    thumb = fx::EncodeFixture(turned, {.quality = 85});
  }
  const bool in_exif = c.thumb != Thumb::kNone && c.thumb != Thumb::kAfterMain;
  photo.intact = testing::WithExif(main, c.orientation, in_exif ? thumb : Bytes{});
  if (c.thumb == Thumb::kAfterMain) {
    // A preview behind the main picture, as in multi-picture files: the cut takes it along.
    photo.intact.insert(photo.intact.end(), thumb.begin(), thumb.end());
  }
  const std::size_t start = testing::ScanStart(photo.intact, c.cut_scan);
  const std::size_t end = testing::ScanEnd(photo.intact, c.cut_scan);
  photo.damaged.assign(photo.intact.begin(),
                       photo.intact.begin() + static_cast<long>(start + (end - start) * c.cut));
  return photo;
}

int ImcuRows(const Case& c) {
  return c.subsample ? 16 : 8;
}

TEST(SalvageTest, GeneratedCases) {
  const auto cases = std::to_array<Case>({
      {.name = "baseline 4:2:0"},
      {.name = "baseline 4:4:4", .subsample = false},
      {.name = "baseline cut early", .cut = 0.15},
      {.name = "progressive cut in a late scan",
       .progressive = true,
       .cut_scan = 4,
       .fill = Fill::kWhole},
      {.name = "progressive cut in its first scan",
       .progressive = true,
       .cut = 0.6,
       .filled_whole = true},
      {.name = "progressive cut in its first scan, tiny thumbnail",
       .progressive = true,
       .cut = 0.6,
       .thumb_factor = 16,
       .min_fill_psnr = 20.0},
      {.name = "orientation 6", .orientation = 6},
      {.name = "orientation 6, thumbnail upright", .orientation = 6, .thumb = Thumb::kUpright},
      {.name = "letterboxed thumbnail", .thumb = Thumb::kLetterboxed, .height = 180},
      {.name = "no thumbnail", .thumb = Thumb::kNone, .fill = Fill::kCrop},
      {.name = "thumbnail lost with the cut", .thumb = Thumb::kAfterMain, .fill = Fill::kCrop},
      {.name = "thumbnail lost, no clean row",
       .thumb = Thumb::kAfterMain,
       .cut = 0.0,
       .outcome = Outcome::kNotSalvaged},
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Photo photo = Make(c);
    const SalvageResult result = Salvage(photo.damaged, {});
    ASSERT_EQ(result.outcome, c.outcome) << result.reason;
    if (c.outcome != Outcome::kSalvaged) {
      EXPECT_FALSE(result.reason.empty());
      EXPECT_TRUE(result.jpeg.empty());
      continue;
    }
    EXPECT_EQ(result.fill, c.fill);
    EXPECT_EQ(result.width, c.width);
    EXPECT_EQ(result.height, c.height);

    const Plane8 intact = testing::DecodeRgb(photo.intact);
    const Plane8 decoded = testing::DecodeRgb(photo.damaged);
    const Plane8 out = testing::DecodeRgb(result.jpeg);
    ASSERT_EQ(out.width, c.width);
    ASSERT_EQ(out.height, result.out_height);

    // Only clean rows are kept, and at most one iMCU row of them is given up.
    int first_bad = c.height;
    const std::size_t stride = static_cast<std::size_t>(c.width) * 3;
    for (int y = 0; y < c.height && first_bad == c.height; ++y) {
      for (std::size_t i = 0; i < stride; ++i) {
        if (std::abs(intact.pixels[stride * y + i] - decoded.pixels[stride * y + i]) > 2) {
          first_bad = y;
          break;
        }
      }
    }
    const int kept = result.rows_kept;
    if (c.fill == Fill::kWhole) {
      EXPECT_EQ(kept, c.height);
      EXPECT_FALSE(result.reason.empty()) << "a picture kept whole at lower detail says so";
    } else {
      EXPECT_EQ(kept % ImcuRows(c), 0);
      if (!c.progressive) {
        // With 4:2:0 the last kept row mixes in chroma from below: one row of slack.
        EXPECT_LE(kept - (c.subsample ? 1 : 0), first_bad);
        EXPECT_GT(kept + ImcuRows(c), first_bad);
      }
      EXPECT_EQ(kept == 0, c.filled_whole);
      EXPECT_EQ(!result.reason.empty(), c.filled_whole) << result.reason;
      EXPECT_LT(kept, c.height);
    }
    if (c.fill == Fill::kCrop) {
      EXPECT_EQ(result.out_height, kept);
      EXPECT_GT(testing::PsnrY(
                    out,
                    [&] {
                      Plane8 top = intact;
                      top.height = kept;
                      top.pixels.resize(stride * kept);
                      return top;
                    }(),
                    0, kept),
                35.0);
      continue;
    }
    EXPECT_EQ(result.out_height, c.height);
    // Better than what a decoder shows, and than the embedded picture alone.
    const SalvageResult grey = Salvage(photo.damaged, {.fill_given = true, .fill = Fill::kGrey});
    const SalvageResult alone = Salvage(photo.damaged, {.preview_only = true});
    ASSERT_EQ(grey.outcome, Outcome::kSalvaged);
    ASSERT_EQ(alone.outcome, Outcome::kSalvaged);
    const double ours = testing::PsnrY(out, intact, 0, c.height);
    EXPECT_GE(ours, testing::PsnrY(testing::DecodeRgb(grey.jpeg), intact, 0, c.height));
    if (c.fill == Fill::kWhole) continue;
    const double fill_only = testing::PsnrY(testing::DecodeRgb(alone.jpeg), intact, 0, c.height);
    if (c.filled_whole) {
      EXPECT_GE(ours, fill_only);
    } else {
      EXPECT_GT(ours, fill_only);
    }
    // The fill shows the scene (placed, turned and without bars), not something beside it.
    EXPECT_GT(testing::PsnrY(out, intact, kept, c.height), c.min_fill_psnr);
    EXPECT_GT(fill_only, c.min_fill_psnr);
    // The orientation stays with the picture.
    const StreamLayout layout = WalkStream(result.jpeg);
    int orientation = 1;
    for (const Segment& s : layout.app) {
      if (s.marker == 0xE1) orientation = ExifOrientation({result.jpeg.data() + s.data, s.length});
    }
    EXPECT_EQ(orientation, c.orientation == 0 ? 1 : c.orientation);
  }
}

TEST(SalvageTest, SeamDoesNotShowAndFillTakesTheCleanRowsColours) {
  // A thumbnail whose camera made it brighter and flatter than the picture, and shaded it
  // unevenly across, which no colour match over whole rows undoes: only blending hides that.
  const Plane8 scene = fx::MakeScene(320, 320, 3, 21);
  Plane8 small = fx::Shrink(scene, 4);
  for (std::size_t i = 0; i < small.pixels.size(); ++i) {
    const int x = static_cast<int>(i / 3 % small.width);
    const int shade = (x / 8 % 2 == 0) ? 12 : -12;
    small.pixels[i] =
        static_cast<std::uint8_t>(std::clamp(small.pixels[i] * 9 / 10 + 30 + shade, 0, 255));
  }
  const Bytes intact = testing::WithExif(fx::EncodeFixture(scene, {.quality = 90}), 1,
                                         fx::EncodeFixture(small, {.quality = 85}));
  const std::size_t start = testing::ScanStart(intact, 0);
  const Bytes damaged(intact.begin(),
                      intact.begin() + static_cast<long>(start + (intact.size() - start) / 2));
  const SalvageResult result = Salvage(damaged, {});
  ASSERT_EQ(result.outcome, Outcome::kSalvaged) << result.reason;
  const int seam = result.rows_kept;
  ASSERT_GT(seam, kBlendRows);
  const Plane8 out = testing::DecodeRgb(result.jpeg);
  const Plane8 truth = testing::DecodeRgb(intact);
  double own = 0.0;
  for (int y = 1; y < truth.height; ++y) own = std::max(own, testing::RowStep(truth, y));
  for (int y = seam - kBlendRows - 2; y < seam + 3; ++y) {
    EXPECT_LE(testing::RowStep(out, y), own) << "row " << y << ", seam at " << seam;
  }
  EXPECT_NEAR(testing::MeanY(out, seam, out.height), testing::MeanY(truth, seam, truth.height),
              4.0);
}

TEST(SalvageTest, IntactAndUnusableFiles) {
  const Plane8 scene = fx::MakeScene(160, 120, 3, 3);
  const Bytes intact = testing::WithExif(fx::EncodeFixture(scene, {}), 1,
                                         fx::EncodeFixture(fx::Shrink(scene, 4), {}));
  const SalvageResult whole = Salvage(intact, {});
  EXPECT_EQ(whole.outcome, Outcome::kIntact);
  EXPECT_TRUE(whole.jpeg.empty());

  const Bytes header_cut(intact.begin(), intact.begin() + 40);
  const Bytes not_jpeg(1000, 0x55);
  for (const Bytes* bytes : {&header_cut, &not_jpeg}) {
    const SalvageResult result = Salvage(*bytes, {});
    EXPECT_EQ(result.outcome, Outcome::kNotSalvaged);
    EXPECT_FALSE(result.reason.empty());
  }
  // A header claiming far more pixels than salvage takes is refused before any decode.
  Bytes huge = fx::EncodeFixture(scene, {});
  for (std::size_t i = 2; i + 9 < huge.size(); ++i) {
    if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
      huge[i + 5] = huge[i + 7] = 0x9C;  // 40000 x 40000
      huge[i + 6] = huge[i + 8] = 0x40;
      break;
    }
  }
  const SalvageResult big = Salvage(huge, {});
  EXPECT_EQ(big.outcome, Outcome::kNotSalvaged);
  EXPECT_NE(big.reason.find("pixels"), std::string::npos) << big.reason;
}

TEST(SalvageTest, CropAndGreyKeepTheirShapes) {
  for (const bool subsample : {true, false}) {
    SCOPED_TRACE(subsample ? "4:2:0" : "4:4:4");
    const Case c{.name = "", .subsample = subsample, .cut = 0.55};
    const Photo photo = Make(c);
    const SalvageResult crop = Salvage(photo.damaged, {.fill_given = true, .fill = Fill::kCrop});
    ASSERT_EQ(crop.outcome, Outcome::kSalvaged);
    EXPECT_EQ(crop.fill, Fill::kCrop);
    EXPECT_EQ(crop.out_height, crop.rows_kept);
    EXPECT_EQ(crop.rows_kept % ImcuRows(c), 0);
    EXPECT_EQ(testing::DecodeRgb(crop.jpeg).height, crop.rows_kept);
    const SalvageResult grey = Salvage(photo.damaged, {.fill_given = true, .fill = Fill::kGrey});
    ASSERT_EQ(grey.outcome, Outcome::kSalvaged);
    EXPECT_EQ(grey.rows_kept, crop.rows_kept);
    EXPECT_EQ(testing::DecodeRgb(grey.jpeg).height, c.height);
    // Without an embedded picture, a preview asked for becomes a crop, and the result says so.
    const Photo bare = Make({.name = "", .subsample = subsample, .thumb = Thumb::kNone});
    const SalvageResult fallback =
        Salvage(bare.damaged, {.fill_given = true, .fill = Fill::kPreview});
    ASSERT_EQ(fallback.outcome, Outcome::kSalvaged);
    EXPECT_EQ(fallback.fill, Fill::kCrop);
    EXPECT_FALSE(fallback.reason.empty());
    // Grey is what a decoder shows: the decode of the damaged file itself, re-encoded.
    EXPECT_GT(testing::PsnrY(testing::DecodeRgb(grey.jpeg), testing::DecodeRgb(photo.damaged), 0,
                             c.height),
              38.0);
  }
}

}  // namespace
}  // namespace kz::salvage
