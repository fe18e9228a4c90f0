// Where a picture's content moves along by whole MCUs: a misread byte can make the entropy
// decoder lose or invent blocks before it gets back in step, and from there on every MCU shows
// the one k places later (or earlier) in raster order. The decoder then runs out of data, or has
// some left over, at the end: that proves damage, but says nothing of where it is.
#pragma once

#include <vector>

#include "enhance/jpeg_reader.h"

namespace kz::enhance {

struct ShiftInput {
  const Plane8* picture = nullptr;
  int channel = 0;    // the one compared: a shift moves every component alike
  int mcu_width = 0;  // one MCU in pixels of picture
  int mcu_height = 0;
};

// The largest shift looked for, in MCUs either way. The decoder mostly loses or invents one or
// two MCUs' worth of blocks before it gets back in step.
inline constexpr int kMaxShiftMcus = 8;

// The votes are a mean over columns against its standard error: on pictures fewer MCUs wide than
// this, their tail on intact pictures is longer, and they are judged by a threshold of their own.
inline constexpr int kNarrowShiftColumns = 16;

// Per MCU row, the evidence that the content moved k MCUs along from some MCU of the row on: the
// top edges of the row from that MCU on, and of the next row before it, continue the picture
// above them better when read k MCUs along than in place, while the rest of both edges and the
// whole edges above and below do not. Two scores, each the best over every start and k:
// - ratio: the misfit in place over the misfit shifted, the misfit being how much of the two
//   pixel rows' structure their difference leaves (near 1 or below in an intact picture);
// - votes: each MCU column votes by the log of its own ratio; the mean vote over its standard
//   error. Busy scenes continue across one pixel row only loosely, so their ratio stays small,
//   while column after column still prefers the shift.
// Row 0, and every row of a picture too narrow to judge (fewer than 8 MCUs), have 0.
struct ShiftScores {
  std::vector<float> ratio, votes;
  bool narrow = false;  // fewer than kNarrowShiftColumns MCUs wide
};

ShiftScores ScoreShifts(const ShiftInput& input);

}  // namespace kz::enhance
