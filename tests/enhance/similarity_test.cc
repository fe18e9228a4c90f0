/*
 * Encodes synthetic scenes as JPEGs, damages some by dropping their tail, and checks the verdict
 * ScoreSimilarity gives on an input and a candidate thumbnail. Score passes the pair on in that
 * order, with the possibly damaged photo first in the matching tests. The cases cover matches that
 * must survive cuts, grey conversion and black bars, different scenes that must be rejected, and
 * inputs that leave nothing to compare.
 */
#include "enhance/similarity.h"

#include <gtest/gtest.h>

#include "fixtures.h"

namespace kz::enhance {
namespace {

using testing::Bytes;

SimilarityScore Score(const Bytes& input, const Bytes& candidate) {
  return ScoreSimilarity(input.data(), input.size(), candidate.data(), candidate.size());
}

// The length rounds down, and the headers stay whole only while share reaches past them; the end
// marker is lost for a share below 1.
Bytes Cut(const Bytes& jpeg, double share) {
  return Bytes(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() * share));
}

TEST(SimilarityTest, APictureMatchesItsOwnThumbnailEvenWhenDamaged) {
  const Plane8 scene = testing::MakeScene(640, 480, 3, 21);
  const Bytes photo = testing::EncodeFixture(scene, {.quality = 90});
  const Bytes thumbnail = testing::EncodeFixture(testing::Shrink(scene, 4), {.quality = 75});
  Plane8 grey = testing::Shrink(scene, 4);
  // Converts in place: pixel i is written at index i but read from 3 * i onwards, so no unread
  // sample is overwritten. The weights add up to 1000, which keeps white at 255.
  for (std::size_t i = 0; i < grey.pixels.size() / 3; ++i) {
    const auto* rgb = &grey.pixels[i * 3];
    grey.pixels[i] = static_cast<std::uint8_t>((299 * rgb[0] + 587 * rgb[1] + 114 * rgb[2]) / 1000);
  }
  grey.channels = 1;
  grey.pixels.resize(grey.pixels.size() / 3);
  const Bytes grey_thumbnail = testing::EncodeFixture(grey, {.quality = 75});
  for (const Bytes& input : {photo, Cut(photo, 0.9), Cut(photo, 0.6)}) {
    const SimilarityScore s = Score(input, thumbnail);
    EXPECT_TRUE(s.similar) << "input of " << input.size() << " bytes: " << s.correlation;
  }
  EXPECT_TRUE(Score(photo, grey_thumbnail).similar);
}

TEST(SimilarityTest, ALetterboxedThumbnailOfAWidePictureMatches) {
  // A 3:2 picture and a 4:3 thumbnail with black bars above and below.
  const Plane8 scene = testing::MakeScene(480, 320, 3, 8);
  const Bytes photo = testing::EncodeFixture(scene, {});
  const Bytes boxed =
      testing::EncodeFixture(testing::Letterbox(testing::Shrink(scene, 3), 120), {});
  EXPECT_TRUE(Score(photo, boxed).similar) << Score(photo, boxed).correlation;
  EXPECT_TRUE(Score(Cut(photo, 0.8), boxed).similar);
}

TEST(SimilarityTest, DifferentPicturesDoNotMatch) {
  const Bytes photo = testing::EncodeFixture(testing::MakeScene(640, 480, 3, 1), {});
  // Seeds start at 2 because the photo itself is seed 1.
  for (unsigned seed = 2; seed < 12; ++seed) {
    const Bytes other =
        testing::EncodeFixture(testing::Shrink(testing::MakeScene(640, 480, 3, seed), 4), {});
    const SimilarityScore s = Score(photo, other);
    EXPECT_FALSE(s.similar) << "seed " << seed << ": " << s.correlation;
  }
}

TEST(SimilarityTest, NothingToJudgeIsNotSimilar) {
  const Plane8 scene = testing::MakeScene(320, 240, 3, 4);
  const Bytes photo = testing::EncodeFixture(scene, {});
  const Bytes thumbnail = testing::EncodeFixture(testing::Shrink(scene, 2), {});
  const std::size_t data = testing::ScanDataStart(photo);
  // Whole headers but only ten bytes of scan data.
  const Bytes no_clean_rows(photo.begin(), photo.begin() + data + 10);
  EXPECT_FALSE(Score(no_clean_rows, thumbnail).comparable);
  EXPECT_FALSE(Score(no_clean_rows, thumbnail).similar);
  // A run of 0x11 bytes has no JPEG start marker.
  EXPECT_FALSE(Score(photo, Bytes(300, 0x11)).similar);
  EXPECT_FALSE(Score(Bytes{}, thumbnail).similar);
}

}  // namespace
}  // namespace kz::enhance
