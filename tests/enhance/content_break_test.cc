#include "enhance/content_break.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "fixtures.h"

namespace kz::enhance {
namespace {

constexpr int kMcu = 8;
constexpr int kColumns = 80;  // of the 640-pixel scenes

// The picture with `offset` added to one channel of the MCUs [first, end) in raster order, as a
// misread DC value leaves it; ramp > 0 fades the change in over that many pixels from the first
// MCU's left edge, as a scene's own edge would come.
Plane8 Offset(const Plane8& p, int channel, int first, int end, int offset, int ramp = 0) {
  Plane8 out = p;
  const int columns = p.width / kMcu;
  for (int i = first; i < end; ++i) {
    for (int y = 0; y < kMcu; ++y) {
      for (int x = 0; x < kMcu; ++x) {
        const int column = (i % columns) * kMcu + x;
        const int from_start = (i - first) < columns ? column - (first % columns) * kMcu : ramp;
        const int amount = ramp > 0 ? offset * std::min(from_start + 1, ramp) / ramp : offset;
        std::uint8_t& v =
            out.pixels[(static_cast<std::size_t>((i / columns) * kMcu + y) * p.width + column) *
                           p.channels +
                       channel];
        v = static_cast<std::uint8_t>(std::clamp(v + amount, 0, 255));
      }
    }
  }
  return out;
}

BreakScores Score(const Plane8& p, int restart_interval) {
  return ScoreBreaks(BreakInput{
      .picture = &p, .mcu_width = kMcu, .mcu_height = kMcu, .restart_interval = restart_interval});
}

float Strongest(const BreakScores& s) {
  return *std::max_element(s.offset.begin(), s.offset.end());
}

// An offset in one component only (a misread DC value's extra bits change that value alone)
// stands out at its row, with and without restart markers, whichever component it is in.
TEST(ContentBreakTest, AnOffsetInOneComponentStandsOutAtItsRow) {
  const Plane8 scene = testing::MakeScene(640, 480, 3, 5);  // 80 x 60 MCUs
  struct Case {
    int channel, row, column, restart_interval, offset;
  };
  const auto cases = std::to_array<Case>({
      {0, 20, 30, 0, 12},
      {1, 33, 5, 0, -10},
      {2, 45, 70, 0, 10},
      {0, 12, 41, kColumns, -14},
      {1, 27, 9, 2 * kColumns, 10},
      {0, 38, 22, 13, 16},  // the interval ends inside the row
  });
  for (const Case& c : cases) {
    const int first = c.row * kColumns + c.column;
    const int end = c.restart_interval == 0 ? 60 * kColumns
                                            : (first / c.restart_interval + 1) * c.restart_interval;
    const BreakScores intact = Score(scene, c.restart_interval);
    const BreakScores s = Score(Offset(scene, c.channel, first, end, c.offset), c.restart_interval);
    const std::string name = "channel " + std::to_string(c.channel) + " row " +
                             std::to_string(c.row) + " interval " +
                             std::to_string(c.restart_interval);
    ASSERT_EQ(s.offset.size(), 60u) << name;
    EXPECT_EQ(std::max_element(s.offset.begin(), s.offset.end()) - s.offset.begin(), c.row) << name;
    EXPECT_GT(s.offset[c.row], 3 * Strongest(intact)) << name;
  }
}

// A scene's edge that happens to frame one MCU row from some column on is no offset unless it
// also steps at that MCU's left edge: an edge that fades in over a few pixels has no corner.
TEST(ContentBreakTest, AnEdgeWithoutACornerIsNoOffset) {
  const Plane8 scene = testing::MakeScene(640, 480, 3, 6);
  const int first = 30 * kColumns + 40;
  const int end = 31 * kColumns;
  const BreakScores cornered = Score(Offset(scene, 0, first, end, 20), kColumns);
  const BreakScores faded = Score(Offset(scene, 0, first, end, 20, 3 * kMcu), kColumns);
  EXPECT_GT(cornered.offset[30], 3 * faded.offset[30]);
}

// A date strip along the bottom of a photo: a black band whose top edge steps the whole row, by
// as much as the scene above it is bright (clipped where it is bright), with a line of bright
// characters whose feet step the next row in the band's left half. Two pieces step alike, and
// the last character's right edge makes a corner, but the rest of the band's top row steps too.
TEST(ContentBreakTest, ADateStripIsNoOffset) {
  Plane8 strip = testing::MakeScene(640, 480, 3, 5);
  const auto at = [&strip](int x, int y, int c) -> std::uint8_t& {
    return strip.pixels[(static_cast<std::size_t>(y) * strip.width + x) * strip.channels + c];
  };
  for (int y = 400; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      const bool character = y >= 441 && y < 448 && x >= 32 && x < 320 && x % 12 >= 4;
      const int scene = x < 320 ? 10 : 215;
      for (int c = 0; c < 3; ++c) at(x, y, c) = character ? 235 : y < 440 ? scene : 0;
    }
  }
  // No higher than the scene's own strongest evidence without the strip (give or take).
  const float scene = Strongest(Score(testing::MakeScene(640, 480, 3, 5), 0));
  EXPECT_LT(Strongest(Score(strip, 0)), 1.2f * scene);
}

// In a thumbnail, an offset from a row's first MCU on steps that row's every top edge alike, and
// no rest of the row stands beside it. A band across the bottom steps the whole row too: a black
// one pins the side below, and a flat one has none of the scene's detail below its edge.
TEST(ContentBreakTest, AnOffsetFromARowsFirstMcuStepsTheWholeRowAlike) {
  const Plane8 scene = testing::MakeScene(96, 64, 3, 7);  // 12 x 8 MCUs
  const auto whole_row = [](const Plane8& p) {
    return ScoreBreaks(
               BreakInput{.picture = &p, .mcu_width = kMcu, .mcu_height = kMcu, .whole_rows = true})
        .whole_row;
  };
  const std::vector<float> intact = whole_row(scene);
  const float intact_peak = *std::max_element(intact.begin(), intact.end());
  for (const int channel : {0, 2}) {
    for (const int offset : {-14, 10}) {
      const std::vector<float> moved = whole_row(Offset(scene, channel, 4 * 12, 8 * 12, offset));
      ASSERT_EQ(moved.size(), 8u);
      EXPECT_EQ(std::max_element(moved.begin(), moved.end()) - moved.begin(), 4)
          << channel << " " << offset;
      EXPECT_GT(moved[4], 3 * intact_peak) << channel << " " << offset;
    }
  }
  // Above the band, a grey texture that looks the same all along the row (wood, say): the band's
  // top steps every MCU alike, in luma alone. A black band's first row rings as decoded.
  for (const int level : {0, 90}) {
    Plane8 band = scene;
    for (int y = 40; y < 64; ++y) {
      for (int x = 0; x < 96; ++x) {
        std::uint8_t* v = &band.pixels[(static_cast<std::size_t>(y) * 96 + x) * 3];
        const int ringing = level == 0 && y == 48 ? 4 * (x % 2) : 0;
        v[0] = static_cast<std::uint8_t>(y < 48 ? 150 + 6 * (x % 3) : level + ringing);
        v[1] = v[2] = 128;
      }
    }
    EXPECT_LT(whole_row(band)[6], intact_peak) << level;
  }
}

}  // namespace
}  // namespace kz::enhance
