// The library on real camera photos and the thumbnails their cameras embedded. The thumbnails are
// taken out of the EXIF segment here: the APP1 segment's second SOI up to its EOI.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "enhance/damage.h"
#include "enhance/enlarge.h"
#include "enhance/similarity.h"
#include "fixtures.h"

namespace kz::enhance {
namespace {

using testing::Bytes;

// The JPEG stream inside the first APP1 segment, or empty.
Bytes ExifThumbnail(const Bytes& file) {
  // Starts past the two SOI bytes and hops from segment to segment. It stops at SOS (0xDA),
  // because the scan data after that header has no lengths to hop by.
  std::size_t i = 2;
  while (i + 4 <= file.size() && file[i] == 0xFF && file[i + 1] != 0xDA) {
    // The big-endian length counts its own two bytes but not the marker's two, so a segment ends
    // at i + 2 + length: bytes 00 10 give 16, and the next marker is 18 bytes on.
    const std::size_t length = (file[i + 2] << 8) | file[i + 3];
    if (file[i + 1] == 0xE1 && i + 2 + length <= file.size()) {
      for (std::size_t s = i + 4; s + 1 < i + 2 + length; ++s) {
        if (file[s] != 0xFF || file[s + 1] != 0xD8) continue;
        for (std::size_t e = s + 2; e + 1 < i + 2 + length; ++e) {
          // The end pointer is exclusive, so e + 2 keeps both EOI bytes in the copy.
          if (file[e] == 0xFF && file[e + 1] == 0xD9) return Bytes(&file[s], &file[e + 2]);
        }
      }
      // The first APP1 that fits in the file decides; later ones are not searched.
      return {};
    }
    i += 2 + length;
  }
  return {};
}

class CorpusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::filesystem::path dir = std::filesystem::path(KZ_CORPUS_DIR) / "jpeg";
    // A skip in SetUp also keeps the test body from running, so a checkout without the corpus
    // skips these tests instead of failing them.
    if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no corpus at " << dir;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      if (entry.path().extension() != ".jpg") continue;
      photos_[entry.path().filename().string()] = testing::ReadFile(entry.path().string());
    }
  }
  // Keyed by file name, which is how a photo is matched with its own thumbnail.
  std::map<std::string, Bytes> photos_;
};

TEST_F(CorpusTest, ThumbnailsEnlargeToTwiceTheirSize) {
  int enlarged = 0;
  for (const auto& [name, photo] : photos_) {
    const Bytes thumb = ExifThumbnail(photo);
    if (thumb.empty()) continue;
    Bytes out(1 << 21);
    out.resize(EnlargeJpeg(thumb.data(), thumb.size(), out.data(), out.size()));
    ASSERT_FALSE(out.empty()) << name;
    const DecodeResult in = DecodeJpeg(thumb.data(), thumb.size(), {});
    const DecodeResult d = DecodeJpeg(out.data(), out.size(), {});
    EXPECT_TRUE(d.decoded && d.warnings == 0) << name;
    EXPECT_EQ(d.width, 2 * in.width) << name;
    EXPECT_EQ(d.height, 2 * in.height) << name;
    ++enlarged;
  }
  // Photos without a thumbnail are passed over above, so without this check a corpus that has none
  // would pass untested.
  EXPECT_GT(enlarged, 0) << "no corpus photo has a thumbnail";
}

TEST_F(CorpusTest, PhotosMatchTheirOwnThumbnailOnly) {
  for (const auto& [name, photo] : photos_) {
    const Bytes cut(photo.begin(), photo.begin() + static_cast<long>(photo.size() * 0.9));
    for (const auto& [other, other_photo] : photos_) {
      const Bytes thumb = ExifThumbnail(other_photo);
      if (thumb.empty()) continue;
      for (const Bytes* input : {&photo, &cut}) {
        const SimilarityScore s =
            ScoreSimilarity(input->data(), input->size(), thumb.data(), thumb.size());
        // Pairs the scorer cannot compare count neither for nor against, even a photo and its own
        // thumbnail.
        if (!s.comparable) continue;
        EXPECT_EQ(s.similar, name == other)
            << name << (input == &cut ? " cut at 90 %" : "") << " vs thumbnail of " << other << ": "
            << s.correlation;
      }
    }
  }
}

TEST_F(CorpusTest, CutPhotosRateTheirDamagedRows) {
  for (const auto& [name, photo] : photos_) {
    EXPECT_EQ(RateDamage(photo.data(), photo.size()), 0) << name;
    const Bytes cut(photo.begin(), photo.begin() + static_cast<long>(photo.size() * 0.6));
    // The cut is by file bytes, headers included, so the share of damaged rows is measured, not
    // assumed to be 40. A truth of 38 accepts ratings from 38 to 43.
    const int truth = testing::TrueDamagedShare(photo, cut);
    const int rating = RateDamage(cut.data(), cut.size());
    EXPECT_GE(rating, truth) << name;
    EXPECT_LE(rating, truth + 5) << name;
  }
}

}  // namespace
}  // namespace kz::enhance
