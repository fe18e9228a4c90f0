#include "enhance/damage.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "fixtures.h"

namespace kz::enhance {
namespace {

using testing::Bytes;

int Rate(const Bytes& b) {
  return RateDamage(b.data(), b.size());
}

Bytes CutAt(const Bytes& jpeg, double share_of_data) {
  const std::size_t start = testing::ScanDataStart(jpeg);
  const auto end = start + static_cast<std::size_t>((jpeg.size() - start) * share_of_data);
  return Bytes(jpeg.begin(), jpeg.begin() + end);
}

TEST(DamageTest, CutFilesRateTheirDamagedShareOfRows) {
  struct Case {
    const char* name;
    int channels;
    testing::JpegSpec spec;
  };
  const auto cases = std::to_array<Case>({
      {"colour 4:2:0", 3, {}},
      {"colour 4:4:4", 3, {.subsample = false}},
      {"grey", 1, {}},
  });
  for (const Case& c : cases) {
    const Bytes intact =
        testing::EncodeFixture(testing::MakeScene(240, 320, c.channels, 11), c.spec);
    EXPECT_EQ(Rate(intact), 0) << c.name;
    for (double share : {0.25, 0.5, 0.75, 0.97}) {
      const Bytes cut = CutAt(intact, share);
      const int truth = testing::TrueDamagedShare(intact, cut);
      const int rating = Rate(cut);
      // The rating counts whole iMCU rows (16 of 320 rows at most: 5 %) from where the data ends.
      EXPECT_GE(rating, truth) << c.name << " cut at " << share;
      EXPECT_LE(rating, truth + 5) << c.name << " cut at " << share;
    }
  }
}

TEST(DamageTest, ProgressiveFilesAreCleanOnlyWithEveryScanComplete) {
  const Bytes intact =
      testing::EncodeFixture(testing::MakeScene(240, 320, 3, 5), {.progressive = true});
  EXPECT_EQ(Rate(intact), 0);
  // Cut before the last scan: every row lacks detail the intact file has.
  for (double share : {0.1, 0.5}) {
    const Bytes cut(intact.begin(), intact.begin() + static_cast<long>(intact.size() * share));
    EXPECT_EQ(testing::TrueDamagedShare(intact, cut), 100);
    EXPECT_EQ(Rate(cut), 100) << "cut at " << share;
  }
  // Cut inside the last scan: the rows above the cut are the intact file's.
  const Bytes late(intact.begin(), intact.end() - 200);
  const int truth = testing::TrueDamagedShare(intact, late);
  ASSERT_LT(truth, 100);
  EXPECT_GE(Rate(late), truth);
  EXPECT_LE(Rate(late), truth + 5);
}

TEST(DamageTest, EdgeCases) {
  const Bytes intact = testing::EncodeFixture(testing::MakeScene(200, 200, 3, 3), {});
  Bytes no_eoi(intact.begin(), intact.end() - 2);
  Bytes trailing_junk = intact;
  trailing_junk.insert(trailing_junk.end() - 2, {0x12, 0x34, 0x56});
  Bytes overwritten = intact;
  const std::size_t middle =
      testing::ScanDataStart(intact) + (intact.size() - testing::ScanDataStart(intact)) / 2;
  for (std::size_t i = middle; i < middle + 64; ++i) overwritten[i] = 0xFF;  // a run of fill bytes
  overwritten[middle + 64] = 0xD5;                                           // and a bad marker
  const Bytes header_cut(intact.begin(), intact.begin() + testing::ScanDataStart(intact) - 30);

  struct Case {
    const char* name;
    Bytes bytes;
    int low, high;
  };
  const std::vector<Case> cases = {
      {"no EOI marker", no_eoi, 0, 1},
      {"junk before EOI", trailing_junk, 0, 0},
      {"bytes overwritten half way", overwritten, 40, 60},
      {"cut in the headers", header_cut, 100, 100},
      {"no JPEG at all", Bytes(1000, 0x42), 100, 100},
      {"empty", Bytes{}, 100, 100},
      {"only SOI", Bytes{0xFF, 0xD8}, 100, 100},
  };
  for (const Case& c : cases) {
    const int rating = Rate(c.bytes);
    EXPECT_GE(rating, c.low) << c.name;
    EXPECT_LE(rating, c.high) << c.name;
  }
}

}  // namespace
}  // namespace kz::enhance
