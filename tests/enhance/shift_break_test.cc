#include "enhance/shift_break.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "enhance/content_break_calibration.h"
#include "fixtures.h"

namespace kz::enhance {
namespace {

constexpr int kMcu = 8;

// The picture as a decoder that lost (shift > 0) or invented (shift < 0) MCUs' worth of blocks
// at MCU `first` shows it: from there on each MCU holds the one `shift` places along in raster
// order, brighter by `offset` (the DC predictor is off too); MCUs past the end are grey.
Plane8 Moved(const Plane8& p, int first, int shift, int offset) {
  Plane8 out = p;
  const int columns = p.width / kMcu;
  const int rows = p.height / kMcu;
  for (int i = first; i < rows * columns; ++i) {
    const int from = i + shift;
    for (int y = 0; y < kMcu; ++y) {
      for (int x = 0; x < kMcu; ++x) {
        int value = 128;
        if (from >= 0 && from < rows * columns) {
          value = p.pixels[static_cast<std::size_t>((from / columns) * kMcu + y) * p.width +
                           (from % columns) * kMcu + x] +
                  offset;
        }
        out.pixels[static_cast<std::size_t>((i / columns) * kMcu + y) * p.width +
                   (i % columns) * kMcu + x] = static_cast<std::uint8_t>(std::clamp(value, 0, 255));
      }
    }
  }
  return out;
}

ShiftScores Scores(const Plane8& p) {
  return ScoreShifts(
      ShiftInput{.picture = &p, .channel = 0, .mcu_width = kMcu, .mcu_height = kMcu});
}

float Peak(const std::vector<float>& scores) {
  return *std::max_element(scores.begin() + 1, scores.end());
}

// The evidence of each row over a bar: above 1 where either score passes it. The rating's own
// thresholds are fitted on photos; made-up scenes are judged against a bar of their own, which
// their intact versions stay far below (ratio 0.4, votes 0 for the scene here).
std::vector<float> OverBar(const ShiftScores& s, float ratio_bar = 2, float votes_bar = 2) {
  std::vector<float> out(s.ratio.size());
  for (std::size_t r = 0; r < out.size(); ++r) {
    out[r] = std::max(s.ratio[r] / ratio_bar, s.votes[r] / votes_bar);
  }
  return out;
}

// The content that moved is found at its first MCU row, or the one above where it starts early in
// its row (the row above's last MCUs then sit above nearly all of it).
TEST(ShiftBreakTest, FindsTheRowWhereTheContentMoved) {
  const Plane8 scene = testing::MakeClutter(640, 480, 1, 31);  // 80 x 60 MCUs
  EXPECT_LT(Peak(OverBar(Scores(scene))), 0.5f);
  struct Case {
    int row, column, shift, offset;
  };
  const auto cases = std::to_array<Case>({
      {20, 37, 1, 0},
      {20, 37, 2, 9},
      {33, 5, -1, -7},
      {33, 60, -3, 4},
      {12, 0, 1, 5},
      {45, 40, 8, 0},
      {46, 79, 3, 0},  // the row's last MCU
      {58, 10, 1, 3},  // the last row but one
  });
  for (const Case& c : cases) {
    const std::vector<float> scores =
        OverBar(Scores(Moved(scene, c.row * 80 + c.column, c.shift, c.offset)));
    const std::string name = "row " + std::to_string(c.row) + " column " +
                             std::to_string(c.column) + " shift " + std::to_string(c.shift);
    const float strongest = Peak(scores);
    EXPECT_GT(strongest, 1) << name;
    const auto first =
        std::find_if(scores.begin() + 1, scores.end(), [](float s) { return s > 1; }) -
        scores.begin();
    EXPECT_LE(first, c.row) << name;
    EXPECT_GE(first, c.column < 80 / 4 ? c.row - 1 : c.row) << name;
  }
}

// Courses that each sit one MCU along from the one above (a brick wall's bond) make every row
// prefer the shift: only an area that moved against the rows around it is a shift.
TEST(ShiftBreakTest, ScenesThatStepAlongEveryRowAreNoShift) {
  const Plane8 course = testing::MakeClutter(640, kMcu, 1, 33);
  Plane8 wall = testing::MakeClutter(640, 480, 1, 34);
  for (int y = 160; y < 320; ++y) {
    const int step = (y / kMcu) * kMcu;
    for (int x = 0; x < 640; ++x) {
      wall.pixels[static_cast<std::size_t>(y) * 640 + x] =
          course.pixels[static_cast<std::size_t>(y % kMcu) * 640 + (x + step) % 640];
    }
  }
  EXPECT_LT(Peak(OverBar(Scores(wall))), 1);
  EXPECT_LT(Peak(OverBar(Scores(wall), kShiftBreakThreshold, kShiftVoteThreshold)), 1);
}

TEST(ShiftBreakTest, EdgeCases) {
  const Plane8 scene = testing::MakeClutter(256, 192, 1, 3);
  EXPECT_TRUE(ScoreShifts({}).ratio.empty());
  EXPECT_TRUE(ScoreShifts({.picture = &scene, .channel = 1, .mcu_width = 4, .mcu_height = 4})
                  .ratio.empty());
  EXPECT_TRUE(ScoreShifts({.picture = &scene, .channel = 0, .mcu_width = 0, .mcu_height = 4})
                  .ratio.empty());
  // Too few MCUs along a row to tell a shift from the scene; one MCU row: no edge to judge.
  for (const auto& [w, h] : {std::pair{64, 8}, std::pair{8, 192}}) {
    const ShiftScores s =
        ScoreShifts({.picture = &scene, .channel = 0, .mcu_width = w, .mcu_height = h});
    for (const std::vector<float>* v : {&s.ratio, &s.votes}) {
      EXPECT_TRUE(std::all_of(v->begin(), v->end(), [](float x) { return x == 0; })) << w;
    }
  }
  // A flat picture has no structure to match, nor has one grey from some MCU on.
  Plane8 flat = scene;
  std::fill(flat.pixels.begin(), flat.pixels.end(), std::uint8_t{77});
  EXPECT_LT(Peak(OverBar(Scores(Moved(flat, 100, 1, 0)))), 1);
  EXPECT_LT(Peak(OverBar(Scores(Moved(scene, 100, 1000, 0)))), 1);
}

}  // namespace
}  // namespace kz::enhance
