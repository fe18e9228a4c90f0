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

// Per MCU row: how much better the top edges of the row from some MCU on, and of the next row
// before that MCU, continue the picture above them when read k MCUs along than in place. It is
// the ratio of the misfit in place to the misfit at the best k, each over the picture's own edge
// noise: near 1 or below in an intact picture, large where the picture moved. Row 0, and every
// row of a picture too narrow to judge (fewer than 16 MCUs), have 0.
// ratio: as above. votes: the same question asked of each MCU column on its own, each voting by
// the log of its misfit in place over its misfit shifted, about its own mean; the score is the
// mean vote over its standard error (minus the rest's, where that too prefers the shift). Busy
// scenes continue across one pixel row only loosely, so the ratio stays small there, while
// column after column still prefers the shift.
struct ShiftScores {
  std::vector<float> ratio, votes;
};

ShiftScores ScoreShifts(const ShiftInput& input);

}  // namespace kz::enhance
