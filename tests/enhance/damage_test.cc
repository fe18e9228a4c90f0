#include "enhance/damage.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "enhance/content_break_calibration.h"
#include "fixtures.h"
#include "jpeg_encode.h"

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

// The content analysis must never call an intact picture damaged: every intact picture the
// library's tests make, including letterboxed ones (black bars step along whole rows) and ones
// read at each scale, rates 0.
TEST(DamageTest, IntactFixturesRateZero) {
  using testing::EncodeFixture;
  using testing::MakeScene;
  const Plane8 wide = MakeScene(480, 320, 3, 8);
  const Plane8 large = MakeScene(2400, 1800, 3, 5);  // above 4 MP: read at 1/4
  struct Case {
    const char* name;
    Bytes bytes;
  };
  const std::vector<Case> cases = {
      {"enlarge grey", EncodeFixture(MakeScene(256, 192, 1, 3), {})},
      {"enlarge small", EncodeFixture(MakeScene(64, 48, 3, 1), {})},
      {"enlarge cmyk", EncodeFixture(MakeScene(32, 32, 3, 2), {.subsample = false, .cmyk = true})},
      {"enlarge tiny grey", EncodeFixture(MakeScene(16, 16, 1, 1), {})},
      {"library photo", EncodeFixture(MakeScene(320, 240, 3, 9), {})},
      {"library thumbnail", EncodeFixture(testing::Shrink(MakeScene(320, 240, 3, 9), 2), {})},
      {"library other", EncodeFixture(MakeScene(160, 120, 3, 10), {})},
      {"library small progressive", EncodeFixture(MakeScene(96, 64, 3, 12), {.progressive = true})},
      {"library small 4:4:4", EncodeFixture(MakeScene(96, 64, 3, 12), {.subsample = false})},
      {"similarity photo", EncodeFixture(MakeScene(640, 480, 3, 21), {})},
      {"similarity wide", EncodeFixture(wide, {})},
      {"similarity letterboxed",
       EncodeFixture(testing::Letterbox(testing::Shrink(wide, 3), 120), {})},
      {"similarity other", EncodeFixture(MakeScene(640, 480, 3, 1), {})},
      {"restart markers", EncodeFixture(MakeScene(640, 480, 3, 21), {.restart_rows = 1})},
      {"restart markers, 4:4:4",
       EncodeFixture(MakeScene(640, 480, 3, 4), {.subsample = false, .restart_rows = 2})},
      {"restart markers, grey", EncodeFixture(MakeScene(480, 320, 1, 8), {.restart_rows = 1})},
      {"restart markers, letterboxed",
       EncodeFixture(testing::Letterbox(testing::Shrink(wide, 3), 120), {.restart_rows = 1})},
      {"quality 60", EncodeFixture(MakeScene(640, 480, 3, 4), {.quality = 60})},
      {"large", EncodeFixture(large, {})},
      {"large, restart markers", EncodeFixture(large, {.restart_rows = 1})},
      {"small, restart markers", EncodeFixture(MakeScene(256, 160, 3, 7), {.restart_rows = 1})},
  };
  for (const Case& c : cases) EXPECT_EQ(Rate(c.bytes), 0) << c.name;
}

// Misread bytes and spliced stretches raise no warning in most files; the content shows where
// the picture went wrong. Spliced stretches and damage that lasts to the bottom (the decoder got
// back in step with every DC value offset) are found within a few rows when the offset stands
// out; a small one in a busy part of the picture passes for the scene. A byte whose damage stays
// local (a few blocks) may go unseen, but nothing is ever called damaged above the truth, unless
// only data left over proved the damage and the strongest break, below every threshold, was taken
// for its place: mostly near the truth, and far nearer than no rating.
TEST(DamageTest, ContentBreaksRateFromWhereThePictureWentWrong) {
  const Plane8 scene = testing::MakeScene(640, 480, 3, 21);
  const Bytes donor = testing::EncodeFixture(testing::MakeScene(640, 480, 3, 22), {});
  struct Case {
    const char* name;
    testing::JpegSpec spec;
    char kind;  // o: one byte overwritten, s: a stretch spliced in, c: cut
  };
  const auto cases = std::to_array<Case>({
      {"overwritten 4:2:0", {}, 'o'},
      {"overwritten 4:4:4", {.subsample = false}, 'o'},
      {"overwritten grey", {}, 'g'},
      {"overwritten with restart markers", {.restart_rows = 2}, 'o'},
      {"overwritten with a restart marker every row", {.restart_rows = 1}, 'o'},
      {"overwritten progressive", {.progressive = true}, 'o'},
      {"spliced", {}, 's'},
      {"spliced with restart markers", {.restart_rows = 1}, 's'},
      {"cut", {}, 'c'},
      {"cut with restart markers", {.restart_rows = 1}, 'c'},
  });
  const Plane8 grey = testing::MakeScene(640, 480, 1, 21);
  int lasting = 0, found = 0, spliced = 0, found_spliced = 0, impossible = 0, damaged_files = 0;
  int impossible_spliced = 0, silent_restart = 0, found_restart = 0;
  int guessed = 0, nearer = 0;
  for (const Case& c : cases) {
    const Bytes intact = testing::EncodeFixture(c.kind == 'g' ? grey : scene, c.spec);
    ASSERT_EQ(Rate(intact), 0) << c.name;
    for (double share = 0.1; share < 0.9; share += 0.05) {
      for (const std::uint8_t value : {0x00, 0x5A, 0xC3}) {
        if (c.kind != 'o' && c.kind != 'g' && value != 0x00) continue;
        const Bytes damaged = c.kind == 's'   ? testing::SpliceScanData(intact, share, 4096, donor)
                              : c.kind == 'c' ? CutAt(intact, share)
                                              : testing::OverwriteScanByte(intact, share, value);
        const int truth = testing::TrueDamagedShare(intact, damaged);
        if (truth == 0) continue;  // the byte was already this value, or only padding changed
        const int rating = Rate(damaged);
        const DamageEvidence evidence = GatherEvidence(damaged.data(), damaged.size());
        ++damaged_files;
        for (const int found_row : {evidence.impossible_row, evidence.syntax_row}) {
          if (found_row < 0) continue;
          ++impossible;
          // Garbage starts where the decoder lost step, at or above the first block no picture
          // or encoder gives.
          EXPECT_GE(found_row / 16 * 16 + 16, (100 - truth) * evidence.height / 100)
              << c.name << " at " << share;
        }
        const std::string where = std::string(c.name) + " at " + std::to_string(share) + " value " +
                                  std::to_string(value);
        if (c.spec.progressive) {
          // Any fault leaves every row short of detail unless it lies in the last scan; there the
          // rating counts whole iMCU rows.
          if (rating != 0) {
            EXPECT_GE(rating, truth - 5) << where;
          }
          continue;
        }
        if (LocateDamage(evidence).guessed) {
          // Only data left over proved damage, placed at the strongest break below any threshold.
          ++guessed;
          nearer += std::abs(rating - truth) < truth;
          continue;
        }
        EXPECT_LE(rating, truth + 5) << where;
        if (c.kind == 'c') {
          EXPECT_GE(rating, truth) << where;
        } else if (c.kind == 's') {
          ++spliced;
          found_spliced += rating >= truth - 5;
          impossible_spliced += evidence.impossible_row >= 0 || evidence.syntax_row >= 0;
        } else if (c.spec.restart_rows == 0 && testing::DamageReachesBottom(intact, damaged)) {
          ++lasting;
          found += rating >= truth - 5;
        } else if (c.spec.restart_rows > 0 && evidence.clean_rows == evidence.height) {
          // The decoder got back in step inside the interval and said nothing; the next
          // marker ended the offset.
          ++silent_restart;
          found_restart += rating >= truth - 5;
        }
      }
    }
  }
  ASSERT_GT(lasting, 20);  // the table must hold damage that lasts, or it proves nothing
  ASSERT_GT(silent_restart, 10);
  ASSERT_GT(guessed, 5);
  std::printf(
      "found within 5 %%: lasting damage %d of %d, splices %d of %d, damage ended by a restart "
      "marker without a warning %d of %d; an impossible block or symbol in %d of %d damaged "
      "files, %d splices; placed at the strongest break where only data left over proved "
      "damage: %d, nearer the truth than no rating in %d\n",
      found, lasting, found_spliced, spliced, found_restart, silent_restart, impossible,
      damaged_files, impossible_spliced, guessed, nearer);
  // Where nothing else places proven damage, the strongest break is mostly near it.
  EXPECT_GE(nearer * 4, guessed * 3);
  // No intact photo at hand may pass the thresholds, which leaves some of the weaker offsets of
  // these busy made-up scenes unseen.
  EXPECT_GE(found * 5, lasting * 2);
  // Where the decoder resynchronised inside one interval, a few misread blocks (often a single
  // one) may be all there is to see.
  EXPECT_GE(found_restart * 5, silent_restart);
  // Spliced stretches mostly decode into blocks that no picture or encoder can give.
  EXPECT_GE(found_spliced * 4, spliced * 3);
  EXPECT_GE(impossible_spliced * 2, spliced);
}

// A misread symbol that the decoder got over inside one block leaves that block a magnitude at
// some position that no other block's comes near, raises no warning and offsets nothing: the
// rating counts from that block's top row. A magnitude that other blocks share at its position
// (as a scene's edge gives many blocks alike) is no evidence.
TEST(DamageTest, ACoefficientNoOtherBlockComesNearRatesFromItsBlock) {
  struct Case {
    const char* name;
    int width, height, channels;
    testing::JpegSpec spec;
    int block_row, block_column, zigzag, value;
    int twin_row;  // another block given the same magnitude, or -1
  };
  const auto cases = std::to_array<Case>({
      {"4:2:0, a block in the top half of its MCU", 640, 480, 3, {}, 30, 40, 35, 40, -1},
      {"4:2:0, a block in the bottom half of its MCU", 640, 480, 3, {}, 31, 40, 35, -40, -1},
      {"4:2:0, a low frequency", 640, 480, 3, {}, 44, 7, 3, 120, -1},
      {"4:4:4", 640, 480, 3, {.subsample = false}, 20, 60, 50, 30, -1},
      {"grey", 640, 480, 1, {}, 12, 3, 27, -35, -1},
      {"restart markers", 640, 480, 3, {.restart_rows = 1}, 40, 20, 35, 40, -1},
      {"a thumbnail", 160, 120, 3, {.subsample = false}, 8, 9, 30, 45, -1},
      {"the same magnitude in a second block", 640, 480, 3, {}, 30, 40, 35, 40, 50},
  });
  for (const Case& c : cases) {
    // The damaged copy is re-encoded (with libjpeg's standard tables), the intact one not: their
    // pixels differ only in the block.
    const Bytes intact =
        testing::EncodeFixture(testing::MakeScene(c.width, c.height, c.channels, 31), c.spec);
    Bytes damaged =
        test::SetJpegCoefficient(intact, 0, c.block_row, c.block_column, c.zigzag, c.value);
    if (c.twin_row >= 0) {
      damaged = test::SetJpegCoefficient(damaged, 0, c.twin_row, 3, c.zigzag, c.value);
    }
    ASSERT_FALSE(damaged.empty()) << c.name;
    ASSERT_EQ(Rate(intact), 0) << c.name;
    const int truth = testing::TrueDamagedShare(intact, damaged);
    ASSERT_GT(truth, 0) << c.name;  // the block shows
    const DamageEvidence ev = GatherEvidence(damaged.data(), damaged.size());
    ASSERT_EQ(ev.clean_rows, c.height) << c.name << ": the decoder must notice nothing";
    if (c.twin_row < 0) {
      EXPECT_EQ(Rate(damaged), truth) << c.name;
      continue;
    }
    // A shared magnitude stands out nowhere (the misread search may still find the block).
    const int rating = Rate(damaged);
    EXPECT_TRUE(rating == 0 || rating == truth) << c.name << ": " << rating;
    for (const CoefficientOutlier& o : ev.outliers) {
      EXPECT_LE(o.ratio, kOutlierThreshold) << c.name << ", position " << o.position;
    }
  }
}

// A decoder that lost or invented blocks before it got back in step shows the picture moved
// along by whole MCUs from there on, and runs out of data (or has some left) at the end: that
// proves damage but not where. The busy scenes of photos show the move clearly; both kinds of
// MCU (16 pixels wide in 4:2:0, 8 in 4:4:4 and grey) are searched, and thumbnails down to 8 MCUs
// wide.
TEST(DamageTest, ContentThatMovedAlongRatesFromWhereItMoved) {
  struct Case {
    const char* name;
    int channels;
    testing::JpegSpec spec;
    int width, height;
  };
  const auto cases = std::to_array<Case>({
      {"4:2:0", 3, {}, 640, 480},
      {"4:4:4", 3, {.subsample = false}, 640, 480},
      {"grey", 1, {}, 640, 480},
      {"4:4:4 thumbnail, 12 MCUs wide", 3, {.subsample = false}, 96, 128},
      {"4:2:0 thumbnail, 10 MCUs wide", 3, {}, 160, 240},
  });
  struct Count {
    int moved = 0, found = 0, shifted = 0;  // shifted: the shift alone names the right MCU row
  };
  Count large, thumbnails;
  for (const Case& c : cases) {
    // A thumbnail's scene is a smooth one; its MCU row is a larger share of its height.
    const bool thumbnail = c.width < 640;
    const int slack = thumbnail ? 10 : 5;
    const Bytes intact =
        testing::EncodeFixture(thumbnail ? testing::MakeScene(c.width, c.height, c.channels, 41)
                                         : testing::MakeClutter(c.width, c.height, c.channels, 41),
                               c.spec);
    ASSERT_EQ(Rate(intact), 0) << c.name;
    Count& count = thumbnail ? thumbnails : large;
    for (double share = 0.1; share < 0.9; share += 0.03) {
      for (const std::uint8_t value : {0x00, 0xC3}) {
        const Bytes damaged = testing::OverwriteScanByte(intact, share, value);
        const int truth = testing::TrueDamagedShare(intact, damaged);
        if (truth == 0 || !testing::DamageReachesBottom(intact, damaged)) continue;
        const DamageEvidence ev = GatherEvidence(damaged.data(), damaged.size());
        if (ev.clean_rows == ev.height && !ev.trailing_junk) continue;  // nothing proven
        const int rating = Rate(damaged);
        const std::string where = std::string(c.name) + " at " + std::to_string(share) + " value " +
                                  std::to_string(value);
        ++count.moved;
        if (LocateDamage(ev).guessed) continue;  // as the test above judges them
        EXPECT_LE(rating, truth + slack) << where;
        count.found += rating >= truth - slack;
        const int truth_row = (100 - truth) * ev.height / 100 / ev.mcu_height;
        const float votes = ev.shift.narrow ? kNarrowShiftVoteThreshold : kShiftVoteThreshold;
        for (std::size_t r = 1; r < ev.shift.ratio.size(); ++r) {
          if (ev.shift.ratio[r] > kShiftBreakThreshold || ev.shift.votes[r] > votes) {
            count.shifted += std::abs(static_cast<int>(r) - truth_row) <= 1;
            break;
          }
        }
      }
    }
  }
  ASSERT_GT(large.moved, 20);
  ASSERT_GT(thumbnails.moved, 10);
  std::printf(
      "damage that the decoder proved at the end, found within 5 %%: %d of %d (by the shift "
      "alone %d); in thumbnails, within 10 %%: %d of %d (by the shift alone %d)\n",
      large.found, large.moved, large.shifted, thumbnails.found, thumbnails.moved,
      thumbnails.shifted);
  // Without the search for a shift, fewer than half were found (the offsets alone).
  EXPECT_GE(large.found * 4, large.moved * 3);
  // A thumbnail shows the move as clearly, on fewer MCUs.
  EXPECT_GE(thumbnails.found * 4, thumbnails.moved * 3);
  EXPECT_GE(thumbnails.shifted * 2, thumbnails.moved);
}

}  // namespace
}  // namespace kz::enhance
