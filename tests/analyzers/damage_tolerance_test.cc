/*
 * Drives the JPEG analyzer's in-memory check with pictures that fail to decode and a scripted set
 * of services, and compares verdicts and notifications. A damaged picture is accepted in steps:
 * its rating must pass the threshold, a preview must be found in its bytes, and the two must be
 * similar. Damaged is notified after the first step and Acceptable after the last, so the recorded
 * list shows how far a check got. The pictures are built once and shared by the tests, while the
 * services are set up anew for each scenario.
 */
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <vector>

#include "analyzers/damage_tolerance_services.h"
#include "analyzers/image_kind.h"
#include "analyzers/jpg_analyzer.h"
#include "fixtures.h"

namespace kz {
namespace {

using test::Bytes;

// Plays the repair layer: a configured threshold, the library's answers (nullopt: library or
// export missing) and a record of the notifications.
class FakeServices final : public IDamageToleranceServices {
 public:
  std::int32_t threshold = 10;
  std::optional<std::int32_t> rating;
  std::optional<bool> similar;
  std::vector<PreviewState> notified;
  std::vector<std::uint64_t> notifiedIds;
  Bytes previewSeen;
  // Counts the questions, so a test can tell a check that never asked from one that was refused.
  int ratings = 0;

  std::int32_t DamageThreshold() override { return threshold; }
  std::optional<std::int32_t> DamageRating(const std::uint8_t*, std::uint32_t) override {
    ++ratings;
    return rating;
  }
  std::optional<bool> AreSimilar(const std::uint8_t*, std::uint32_t, const std::uint8_t* preview,
                                 std::uint32_t previewLength) override {
    // Copied so that the test can compare the bytes after the check has returned.
    previewSeen.assign(preview, preview + previewLength);
    return similar;
  }
  void Notify(PreviewState state, std::uint64_t requestId) override {
    // The two lists grow together: entry i of each belongs to the same call.
    notified.push_back(state);
    notifiedIds.push_back(requestId);
  }
};

// Fills all eight bytes, so an id cut to 32 bits on its way would no longer compare equal.
constexpr std::uint64_t kRequestId = 0x1122334455667788;

const Bytes kMain = test::EncodeJpeg(320, 240, test::JpegHeader::Jfif, test::Content::Noisy, 90, 7);
const Bytes kThumbnail = test::EncodeJpeg(160, 120);
// Must stay below the other two, which it reads: objects at namespace scope in one file are
// initialised from top to bottom.
const Bytes kDamaged = test::DamagedFollowedBy(test::ExifJpegWithThumbnail(kMain, kThumbnail), {});

// The options hold only a pointer, so services must outlive the check they are used for.
CheckOptions Preview(FakeServices& services) {
  return {true, kRequestId, &services};
}

bool Check(CJPGAnalyzer& analyzer, const Bytes& data, const CheckOptions& options) {
  return analyzer.CheckData(data.data(), static_cast<std::int64_t>(data.size()), options);
}

TEST(DamageTolerance, ThresholdRatingAndSimilarity) {
  using enum PreviewState;
  struct Case {
    const char* name;
    std::int32_t threshold;
    std::optional<std::int32_t> rating;
    std::optional<bool> similar;
    bool accepted;
    std::vector<PreviewState> notified;
  };
  // A missing rating fails threshold 10 without a notification but passes threshold 100, where the
  // missing similarity answer then stops the check after Damaged.
  const auto cases = std::to_array<Case>({
      {"rating equal to the default threshold passes", 10, 10, true, true, {Damaged, Acceptable}},
      {"rating one above the threshold", 10, 11, true, false, {}},
      {"threshold 0, rating 0", 0, 0, true, true, {Damaged, Acceptable}},
      {"threshold 0, rating below 0", 0, -3, true, true, {Damaged, Acceptable}},
      {"threshold 0, rating 1", 0, 1, true, false, {}},
      {"library missing, default threshold", 10, std::nullopt, std::nullopt, false, {}},
      {"library missing, threshold 100", 100, std::nullopt, std::nullopt, false, {Damaged}},
      {"not similar", 10, 5, false, false, {Damaged}},
      {"similarity export missing", 10, 5, std::nullopt, false, {Damaged}},
  });
  CJPGAnalyzer analyzer;
  for (const Case& c : cases) {
    // New services for each case start with empty records; the analyzer is reused, so nothing left
    // from one case may change the next.
    FakeServices services;
    services.threshold = c.threshold;
    services.rating = c.rating;
    services.similar = c.similar;
    EXPECT_EQ(Check(analyzer, kDamaged, Preview(services)), c.accepted) << c.name;
    EXPECT_EQ(services.notified, c.notified) << c.name;
    for (const std::uint64_t id : services.notifiedIds) EXPECT_EQ(id, kRequestId) << c.name;
  }
}

TEST(DamageTolerance, AcceptedPictureLeavesItsPreviewInTheWorkBuffer) {
  CJPGAnalyzer analyzer;
  FakeServices services;
  services.rating = 3;
  services.similar = true;
  // Fatal on failure, because the lines below read the work buffer that an accepted check fills.
  ASSERT_TRUE(Check(analyzer, kDamaged, Preview(services)));
  EXPECT_EQ(services.previewSeen, kThumbnail) << "the similarity test compares the preview";
  const std::uint8_t* work = analyzer.WorkBuffer();
  EXPECT_EQ(Bytes(work, work + kThumbnail.size()), kThumbnail);
  EXPECT_EQ(work[kThumbnail.size()], 0) << "the rest of the work buffer is cleared";
}

TEST(DamageTolerance, QuickSearchOnlyLooksAtTheFirstCandidateWithin2MiB) {
  // Half of the scan data with an EOI put back: the stream has a start and an end but fails to
  // decode.
  const Bytes spoiledThumbnail = [] {
    Bytes cut = test::DamagedFollowedBy(kThumbnail, {}, 0.5);
    cut.insert(cut.end(), {0xFF, 0xD9});
    return cut;
  }();
  // The spoiled stream sits in the Exif segment and the good thumbnail follows the cut, so only a
  // search that went on to a second candidate would find it.
  const Bytes afterSpoiled =
      test::DamagedFollowedBy(test::ExifJpegWithThumbnail(kMain, spoiledThumbnail), {kThumbnail});
  Bytes beyond2MiB = test::DamagedFollowedBy(kMain, {});
  // The cut picture is shorter than 0x200000 bytes, so this pads it with zeros and the thumbnail
  // starts exactly at 2 MiB.
  beyond2MiB.resize(0x200000, 0x00);
  beyond2MiB.insert(beyond2MiB.end(), kThumbnail.begin(), kThumbnail.end());
  CJPGAnalyzer analyzer;
  for (const auto& [name, data] : std::to_array<std::pair<const char*, Bytes>>(
           {{"preview after a spoiled candidate", afterSpoiled},
            {"preview beyond 2 MiB", beyond2MiB}})) {
    FakeServices services;
    // With the best rating and similarity granted, a refusal can only come from the search for a
    // preview.
    services.rating = 0;
    services.similar = true;
    EXPECT_FALSE(Check(analyzer, data, Preview(services))) << name;
    EXPECT_EQ(services.notified, std::vector{PreviewState::Damaged}) << name;
  }
}

TEST(DamageTolerance, RunsOnlyForAFailedDecodeInPreviewMode) {
  CJPGAnalyzer analyzer;
  FakeServices services;
  services.rating = 0;
  services.similar = true;
  EXPECT_TRUE(Check(analyzer, kThumbnail, Preview(services))) << "intact";
  EXPECT_FALSE(Check(analyzer, kDamaged, {false, kRequestId, &services})) << "path road";
  EXPECT_EQ(services.ratings, 0);
  EXPECT_TRUE(services.notified.empty());
  EXPECT_FALSE(Check(analyzer, kDamaged, {true, kRequestId, nullptr}))
      << "without services a failed decode is damage";
  // A null picture is refused before the services are asked; the count below, still 0, covers this
  // call too.
  EXPECT_FALSE(analyzer.CheckDamageTolerance(nullptr, 10, Preview(services)));
  EXPECT_EQ(services.ratings, 0);
}

}  // namespace
}  // namespace kz
