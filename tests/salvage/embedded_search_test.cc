/*
 * Checks the search for a picture embedded in a damaged JPEG, and the segment walk and Exif
 * reading tested along with it. Synthetic scenes are encoded at several sizes, and their streams
 * are joined behind the first half of a main picture, so each row controls which candidates the
 * search meets and in what order. The width of the picture found tells which candidate won. The
 * second test walks a whole progressive photo, then shortens the photo and its Exif data to see
 * where reading has to give up.
 */
#include "salvage/embedded_search.h"

#include <gtest/gtest.h>

#include "../enhance/fixtures.h"
#include "salvage/exif_orientation.h"
#include "salvage/segment_walk.h"
#include "salvage_fixtures.h"

namespace kz::salvage {
namespace {

using testing::Bytes;
namespace fx = enhance::testing;

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(EmbeddedSearchTest, LargestCleanStreamWinsAndBrokenOnesArePassedOver) {
  const enhance::Plane8 scene = fx::MakeScene(256, 192, 3, 9);
  const Bytes main = fx::EncodeFixture(scene, {});
  // The scene is 256 wide, so a result of width 32 is this thumbnail and 128 is the preview below.
  const Bytes small = fx::EncodeFixture(fx::Shrink(scene, 8), {});
  // A camera's larger preview that starts with its frame header.
  const Bytes preview = testing::FrameFirst(fx::EncodeFixture(fx::Shrink(scene, 2), {}));
  // Larger still, but cut short: not clean.
  const Bytes big = fx::EncodeFixture(scene, {});
  // A third of the bytes goes, then an end marker is put back, so the stream looks finished and
  // only its missing scan data tells it from a clean one.
  Bytes broken_big(big.begin(), big.end() - big.size() / 3);
  broken_big.insert(broken_big.end(), {0xFF, 0xD9});
  // A stream whose header walk fails: an APP1 length running past its end of data.
  const Bytes bad_walk = {0xFF, 0xD8, 0xFF, 0xE1, 0xFF, 0xFF, 1, 2, 3};
  struct Row {
    const char* name;
    Bytes bytes;
    int width;  // of the picture found; 0 for none
  };
  const Bytes cut_main(main.begin(), main.begin() + static_cast<long>(main.size() / 2));
  const Row rows[] = {
      {"thumbnail, then a larger preview", Join({cut_main, small, preview}), 128},
      {"larger preview first", Join({cut_main, preview, small}), 128},
      {"past a failing header walk", Join({cut_main, bad_walk, small}), 32},
      {"a damaged larger stream loses", Join({cut_main, small, broken_big}), 32},
      {"the picture's own stream is none", main, 0},
      {"nothing embedded", cut_main, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto found = FindBestEmbedded(row.bytes, JCS_RGB, std::uint64_t{1} << 26);
    if (row.width == 0) {
      EXPECT_FALSE(found.has_value());
      continue;
    }
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->image.width, row.width);
    EXPECT_EQ(found->image.channels, 3);
    // Offset and length must frame the stream exactly, from the FF of its start marker to the D9
    // that closes it.
    EXPECT_EQ(row.bytes[found->offset], 0xFF);
    EXPECT_EQ(row.bytes[found->offset + found->length - 1], 0xD9);
  }
}

TEST(EmbeddedSearchTest, StreamWalkAndOrientation) {
  const enhance::Plane8 scene = fx::MakeScene(64, 48, 3, 2);
  const Bytes thumb = fx::EncodeFixture(fx::Shrink(scene, 4), {});
  const Bytes progressive = fx::EncodeFixture(scene, {.progressive = true});
  const Bytes photo = testing::WithExif(progressive, 8, thumb);
  const StreamLayout layout = WalkStream(photo);
  ASSERT_TRUE(layout.end.has_value()) << "walks through every scan to EOI";
  EXPECT_EQ(*layout.end, photo.size());
  ASSERT_EQ(layout.app.size(), 1u);
  EXPECT_EQ(ExifOrientation({photo.data() + layout.app[0].data, layout.app[0].length}), 8);
  // Ten bytes take the two-byte end marker with them, so the walk has no end to report.
  const Bytes cut(photo.begin(), photo.end() - 10);
  EXPECT_FALSE(WalkStream(cut).end.has_value());

  // Malformed Exif data reads as the default orientation, never outside the bytes.
  Bytes exif(photo.begin() + static_cast<long>(layout.app[0].data),
             photo.begin() + static_cast<long>(layout.app[0].data + layout.app[0].length));
  // With orientation as the first directory entry, its value lies after 6 bytes of Exif header, 8
  // of TIFF header, 2 of entry count and 8 of the entry: bytes 24 and 25. So 8 may appear only
  // once 26 bytes are kept.
  for (std::size_t keep = 0; keep < 40 && keep < exif.size(); ++keep) {
    const Bytes part(exif.begin(), exif.begin() + static_cast<long>(keep));
    const int value = ExifOrientation(part);
    EXPECT_TRUE(value == 1 || (value == 8 && keep >= 26)) << keep;
  }
}

}  // namespace
}  // namespace kz::salvage
