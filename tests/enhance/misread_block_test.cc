#include "enhance/misread_block.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "enhance/content_break_calibration.h"
#include "enhance/damage.h"
#include "enhance/jpeg_reader.h"
#include "fixtures.h"

namespace kz::enhance {
namespace {

using testing::Bytes;

DecodeResult Rgb(const Bytes& jpeg) {
  return DecodeJpeg(jpeg.data(), jpeg.size(),
                    DecodeOptions{.out_space = JCS_RGB, .want_pixels = true});
}

// What a test made of a damaged copy: not the damage it looks for, or that damage missed or found.
enum class Verdict { kOtherDamage, kMissed, kFound };

struct FlipWalk {
  int from_part;  // begins this part of the way into the scan data (4: a quarter)
  std::size_t step;
  std::vector<std::uint8_t> flips;  // the bits turned in turn at each byte
  int tries;                        // copies of the damage looked for, at most
};

struct Tally {
  int tried = 0, found = 0;
};

// Turns bytes of the intact file's scan data one at a time, none into or after a marker's 0xFF,
// and has `judge` judge each copy; at each byte, the flips after the first copy found are
// skipped.
Tally WalkFlips(const Bytes& intact, const FlipWalk& walk,
                const std::function<Verdict(const Bytes& damaged, std::size_t pos)>& judge) {
  const std::size_t start = testing::ScanDataStart(intact);
  Tally tally;
  for (std::size_t pos = start + (intact.size() - start) / walk.from_part;
       pos + 2 < intact.size() && tally.tried < walk.tries; pos += walk.step) {
    if (intact[pos] == 0xFF || intact[pos - 1] == 0xFF) continue;
    for (const std::uint8_t flip : walk.flips) {
      Bytes damaged = intact;
      damaged[pos] = static_cast<std::uint8_t>(damaged[pos] ^ flip);
      if (damaged[pos] == 0xFF) continue;
      const Verdict verdict = judge(damaged, pos);
      if (verdict == Verdict::kOtherDamage) continue;
      ++tally.tried;
      if (verdict == Verdict::kFound) {
        ++tally.found;
        break;
      }
    }
  }
  return tally;
}

// Where the damaged copy differs from the intact picture in exactly one 8x8 block (by more than
// 2 levels in some channel, at most by `largest`), nothing else and with no warning: that block's
// top row, or -1.
int LoneDamagedBlockRow(const Plane8& a, const Bytes& damaged, int* largest) {
  const DecodeResult decoded = Rgb(damaged);
  const Plane8& b = decoded.image;
  if (decoded.clean_rows != a.height || b.pixels.size() != a.pixels.size()) return -1;
  int blocks = 0, row = -1;
  *largest = 0;
  for (int by = 0; by * 8 < a.height; ++by) {
    for (int bx = 0; bx * 8 < a.width; ++bx) {
      int most = 0;
      for (int y = by * 8; y < std::min(a.height, by * 8 + 8); ++y) {
        for (int x = bx * 8; x < std::min(a.width, bx * 8 + 8); ++x) {
          for (int ch = 0; ch < 3; ++ch) {
            const std::size_t i = (static_cast<std::size_t>(y) * a.width + x) * 3 + ch;
            most = std::max(most, std::abs(a.pixels[i] - b.pixels[i]));
          }
        }
      }
      if (most > 2) {
        ++blocks;
        row = by * 8;
        *largest = std::max(*largest, most);
      }
    }
  }
  return blocks == 1 ? row : -1;
}

// Damage made the way a disk makes it: one byte of the scan data overwritten, where the decoder
// got back in step inside the block it misread and the block turned visibly. Where the block is
// found, it is found at its row, and the rating counts from it; the intact file is judged clean.
struct LoneBlockCase {
  const char* name;
  int width, height;
  testing::JpegSpec spec;
  const float* threshold;
  PictureKind kind;
  int tries = 6;  // bytes that turned a lone block, each judged up to four times
};
void PrintTo(const LoneBlockCase& c, std::ostream* os) {
  *os << c.name;
}

// One case per encoding and size, so that each runs as a test of its own (and in parallel).
class LoneBlockTest : public ::testing::TestWithParam<LoneBlockCase> {};

TEST_P(LoneBlockTest, ABlockOneByteTurnedIsFoundWhereItLies) {
  const LoneBlockCase& c = GetParam();
  const float threshold = *c.threshold;
  const Bytes intact = testing::EncodeFixture(testing::MakeScene(c.width, c.height, 3, 7), c.spec);
  const MisreadBlock clean = FindMisreadBlock(intact.data(), intact.size(), c.kind);
  EXPECT_LT(clean.evidence, threshold) << c.name;
  const Plane8 reference = Rgb(intact).image;
  const Tally tally = WalkFlips(
      intact, {4, 7, {0x10, 0x04, 0x40}, c.tries}, [&](const Bytes& damaged, std::size_t pos) {
        int largest = 0;
        const int row = LoneDamagedBlockRow(reference, damaged, &largest);
        if (row < 0 || largest < 64) return Verdict::kOtherDamage;
        const MisreadBlock m = FindMisreadBlock(damaged.data(), damaged.size(), c.kind);
        if (m.evidence <= threshold) return Verdict::kMissed;
        EXPECT_EQ(m.row, row) << c.name << ", byte " << pos;
        // Passed over where its neighbour below reaches the rows left unjudged (a banner's).
        EXPECT_EQ(FindMisreadBlock(damaged.data(), damaged.size(), c.kind, row + 16).row, row)
            << c.name << ", byte " << pos;
        EXPECT_NE(FindMisreadBlock(damaged.data(), damaged.size(), c.kind, row + 15).row, row)
            << c.name << ", byte " << pos;
        EXPECT_EQ(RateDamage(damaged.data(), damaged.size()),
                  testing::TrueDamagedShare(intact, damaged))
            << c.name << ", byte " << pos;
        return Verdict::kFound;
      });
  ASSERT_GT(tally.tried, 0) << c.name << ": no byte turned a lone block";
  // Not every such block is found: many turn into what the scene could hold.
  EXPECT_GT(tally.found, 0) << c.name << ", of " << tally.tried;
}

INSTANTIATE_TEST_SUITE_P(MisreadBlockTest, LoneBlockTest,
                         ::testing::Values(LoneBlockCase{"FullChroma",
                                                         128,
                                                         96,
                                                         {.quality = 85, .subsample = false},
                                                         &kSmallMisreadBlockThreshold,
                                                         PictureKind::kSmall},
                                           LoneBlockCase{"Subsampled",
                                                         160,
                                                         120,
                                                         {.quality = 90},
                                                         &kSmallMisreadBlockThreshold,
                                                         PictureKind::kSmall},
                                           LoneBlockCase{"RestartMarkers",
                                                         160,
                                                         120,
                                                         {.quality = 90, .restart_rows = 1},
                                                         &kSmallMisreadBlockThreshold,
                                                         PictureKind::kSmall},
                                           LoneBlockCase{"NotSmall",
                                                         400,
                                                         300,
                                                         {.quality = 88},
                                                         &kMisreadBlockThreshold,
                                                         PictureKind::kOther},
                                           LoneBlockCase{"OverAMegapixel",
                                                         1280,
                                                         960,
                                                         {.quality = 88},
                                                         &kLargeMisreadBlockThreshold,
                                                         PictureKind::kOther,
                                                         2}),
                         [](const ::testing::TestParamInfo<LoneBlockCase>& info) {
                           return std::string(info.param.name);
                         });

// Where the damaged copy, decoded with no warning, differs from the intact picture as an offset
// that begins in one misread block: every 8x8 block that differs by more than 2 levels but one
// differs by about the same amount all over (an offset; samples the decoder clamps aside), and
// the last row differs. The first row that differs by more than 2 levels, or -1.
int OffsetFromOneBlock(const Plane8& a, const Bytes& damaged) {
  const DecodeResult decoded = Rgb(damaged);
  const Plane8& b = decoded.image;
  if (decoded.clean_rows != a.height || b.pixels.size() != a.pixels.size()) return -1;
  int first = a.height, last = -1, turned = 0;
  for (int by = 0; by * 8 < a.height; ++by) {
    for (int bx = 0; bx * 8 < a.width; ++bx) {
      int most = -255, least = 255, rows_from = a.height, rows_to = -1;
      for (int y = by * 8; y < std::min(a.height, by * 8 + 8); ++y) {
        for (int x = bx * 8; x < std::min(a.width, bx * 8 + 8); ++x) {
          for (int ch = 0; ch < 3; ++ch) {
            const std::size_t i = (static_cast<std::size_t>(y) * a.width + x) * 3 + ch;
            const int d = b.pixels[i] - a.pixels[i];
            if (std::abs(d) > 2) {
              rows_from = std::min(rows_from, y);
              rows_to = y;
            }
            if (std::min(a.pixels[i], b.pixels[i]) < 4 ||
                std::max(a.pixels[i], b.pixels[i]) > 251) {
              continue;
            }
            most = std::max(most, d);
            least = std::min(least, d);
          }
        }
      }
      if (rows_to < 0) continue;
      first = std::min(first, rows_from);
      last = std::max(last, rows_to);
      if (most - least > 4) ++turned;
    }
  }
  return turned == 1 && last == a.height - 1 ? first : -1;
}

// One byte overwritten where the decoder got back in step by the end of the block it misread,
// but with that block's DC turned: every later block's DC, read as a difference, carries the
// offset to the bottom. Where it is found, it is found where the offset begins (its MCU row's
// top), and the rating counts from there (or the row above, where chroma blends rows).
TEST(MisreadBlockTest, AnOffsetThatBeginsInAMisreadBlockIsFoundWhereItBegins) {
  struct Case {
    const char* name;
    testing::JpegSpec spec;
    int mcu_height;
  };
  for (const Case& c : std::to_array<Case>({
           {"4:4:4", {.quality = 85, .subsample = false}, 8},
           {"4:2:0", {.quality = 90}, 16},
       })) {
    const Bytes intact = testing::EncodeFixture(testing::MakeScene(128, 96, 3, 5), c.spec);
    EXPECT_LT(FindMisreadBlock(intact.data(), intact.size(), PictureKind::kSmall).evidence,
              kSmallMisreadBlockThreshold)
        << c.name;
    const Plane8 reference = Rgb(intact).image;
    const Tally tally = WalkFlips(
        intact, {5, 5, {0x20, 0x08, 0x02}, 8}, [&](const Bytes& damaged, std::size_t pos) {
          const int first = OffsetFromOneBlock(reference, damaged);
          if (first < 0 || first > reference.height / 2) return Verdict::kOtherDamage;
          const MisreadBlock m =
              FindMisreadBlock(damaged.data(), damaged.size(), PictureKind::kSmall);
          if (m.evidence <= kSmallMisreadBlockThreshold) return Verdict::kMissed;
          EXPECT_EQ(m.row, first / c.mcu_height * c.mcu_height) << c.name << ", byte " << pos;
          const DamageFinding located = LocateDamage(damaged.data(), damaged.size());
          EXPECT_LE(located.first_bad_row, first) << c.name << ", byte " << pos;
          EXPECT_GE(located.first_bad_row, first - 1) << c.name << ", byte " << pos;
          return Verdict::kFound;
        });
    ASSERT_GT(tally.tried, 0) << c.name << ": no byte made an offset that lasts";
    EXPECT_GT(tally.found, 0) << c.name << ", of " << tally.tried;
  }
}

// The picture decoded in its own colour space (luma first).
DecodeResult Stored(const Bytes& jpeg) {
  return DecodeJpeg(jpeg.data(), jpeg.size(),
                    DecodeOptions{.want_pixels = true, .keep_stored_space = true});
}

// Where the damaged copy, decoded with no warning and in its own colour space, differs from the
// intact picture in its luma in exactly one 8x8 block, and in its chroma too, from that block's
// row on: the misread ran from one component's block into another's. That block's top row, or -1.
int LumaBlockWithChroma(const Plane8& a, const Bytes& damaged) {
  const DecodeResult b = Stored(damaged);
  if (b.clean_rows != a.height || b.image.pixels.size() != a.pixels.size()) return -1;
  const int width = a.width, height = a.height;
  int luma_blocks = 0, row = -1, chroma_from = height;
  for (int by = 0; by * 8 < height; ++by) {
    for (int bx = 0; bx * 8 < width; ++bx) {
      bool luma = false;
      for (int y = by * 8; y < std::min(height, by * 8 + 8); ++y) {
        for (int x = bx * 8; x < std::min(width, bx * 8 + 8); ++x) {
          const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
          luma = luma || std::abs(a.pixels[i] - b.image.pixels[i]) > 2;
          for (int ch = 1; ch < 3; ++ch) {
            if (std::abs(a.pixels[i + ch] - b.image.pixels[i + ch]) > 2) {
              chroma_from = std::min(chroma_from, y);
            }
          }
        }
      }
      if (luma) {
        ++luma_blocks;
        row = by * 8;
      }
    }
  }
  return luma_blocks == 1 && chroma_from >= row && chroma_from < height ? row : -1;
}

// Where the damaged copy, decoded with no warning and in its own colour space, shows its luma as
// the intact picture does and its chroma different from some row in its upper half down to the
// last: the top of that row's MCU row (8 rows, 4:4:4), or -1.
int ChromaOffsetRow(const Plane8& a, const Bytes& damaged) {
  const DecodeResult b = Stored(damaged);
  if (b.clean_rows != a.height || b.image.pixels.size() != a.pixels.size()) return -1;
  int first = -1, last = -1;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) {
    const int d = std::abs(a.pixels[i] - b.image.pixels[i]);
    if (d == 0) continue;
    if (i % 3 == 0) return -1;  // luma changed
    if (d <= 2) continue;
    const int row = static_cast<int>(i / 3 / static_cast<std::size_t>(a.width));
    if (first < 0) first = row;
    last = row;
  }
  return last == a.height - 1 && first <= a.height / 2 ? first / 8 * 8 : -1;
}

// One byte overwritten where the plain mend (one byte of a luma block, the block ending where it
// did) cannot put it right: the decoder read on from the block it misread into the next
// component's blocks of the MCU (or from a chroma block into the luma block after it) and got
// back in step there; or it misread a chroma block alone and got back in step by its end with
// its DC turned, so that the rest of the picture's colour carries the offset. Where such damage
// is found, it is found where it begins.
TEST(MisreadBlockTest, AMisreadBeyondOneLumaBlockIsFoundWhereItBegins) {
  struct Case {
    const char* name;
    int scene;
    // The row where the damage begins, or -1 where the damaged copy shows no damage of the kind.
    int (*begins)(const Plane8& intact, const Bytes& damaged);
  };
  for (const Case& c : std::to_array<Case>({
           {"run from one component's blocks into another's", 7, LumaBlockWithChroma},
           {"an offset in a chroma plane alone", 5, ChromaOffsetRow},
       })) {
    const Bytes intact = testing::EncodeFixture(testing::MakeScene(128, 96, 3, c.scene),
                                                {.quality = 85, .subsample = false});
    const Plane8 reference = Stored(intact).image;
    const Tally tally = WalkFlips(
        intact, {6, 3, {0x10, 0x04, 0x40, 0x01}, 8}, [&](const Bytes& damaged, std::size_t pos) {
          const int row = c.begins(reference, damaged);
          if (row < 0) return Verdict::kOtherDamage;
          const MisreadBlock m =
              FindMisreadBlock(damaged.data(), damaged.size(), PictureKind::kSmall);
          if (m.evidence <= kSmallMisreadBlockThreshold) return Verdict::kMissed;
          EXPECT_EQ(m.row, row) << c.name << ", byte " << pos;
          return Verdict::kFound;
        });
    ASSERT_GT(tally.tried, 0) << c.name << ": no byte made such damage";
    EXPECT_GT(tally.found, 0) << c.name << ", of " << tally.tried;
  }
}

// A scene's edge along a row of MCUs (a horizon, a bar) steps where an offset that begins with a
// row would: turning the DC of the block that begins the row joins it. The offset's boundary has
// no part along the row below there, so it is not judged, and the intact picture rates 0.
TEST(MisreadBlockTest, AHorizonAlongTheGridIsNoOffset) {
  for (const bool subsample : {false, true}) {
    for (const int horizon : {48, 64}) {
      Plane8 scene = testing::MakeScene(128, 96, 3, 11);
      for (int y = horizon; y < scene.height; ++y) {
        for (int i = 0; i < scene.width * 3; ++i) {
          std::uint8_t& v = scene.pixels[static_cast<std::size_t>(y) * scene.width * 3 + i];
          v = static_cast<std::uint8_t>(std::min(255, v / 2 + 120));
        }
      }
      const Bytes intact = testing::EncodeFixture(scene, {.quality = 88, .subsample = subsample});
      EXPECT_LT(FindMisreadBlock(intact.data(), intact.size(), PictureKind::kSmall).evidence,
                kSmallMisreadBlockThreshold)
          << (subsample ? "4:2:0" : "4:4:4") << ", horizon at " << horizon;
      EXPECT_EQ(RateDamage(intact.data(), intact.size()), 0)
          << (subsample ? "4:2:0" : "4:4:4") << ", horizon at " << horizon;
    }
  }
}

// Files this reader does not judge are left alone, whatever their bytes.
TEST(MisreadBlockTest, WhatItCannotReadIsNotJudged) {
  constexpr PictureKind kOther = PictureKind::kOther;
  const Bytes plain = testing::EncodeFixture(testing::MakeScene(96, 64, 3, 3), {});
  const Bytes progressive =
      testing::EncodeFixture(testing::MakeScene(96, 64, 3, 3), {.progressive = true});
  const Bytes large = testing::EncodeFixture(testing::MakeScene(2400, 1800, 1, 3), {});
  EXPECT_EQ(FindMisreadBlock(progressive.data(), progressive.size(), kOther).evidence, 0);
  EXPECT_EQ(FindMisreadBlock(large.data(), large.size(), kOther).evidence, 0);
  EXPECT_EQ(FindMisreadBlock(nullptr, 0, kOther).evidence, 0);
  // Reads nothing past the cut (ASan in CI).
  for (std::size_t cut = 0; cut < plain.size(); cut += 97) {
    FindMisreadBlock(plain.data(), cut, PictureKind::kSmall);
  }
}

}  // namespace
}  // namespace kz::enhance
