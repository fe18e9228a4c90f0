// Where a picture's content breaks although the decoder may have said nothing: a byte that the
// entropy decoder misread, or a stretch of another file spliced in, leaves the DC predictors
// offset from some MCU onwards, and the decoder resynchronises without a warning.
#pragma once

#include <cstdint>
#include <vector>

#include "enhance/jpeg_reader.h"

namespace kz::enhance {

// The picture as the analysis sees it: decoded at reduced scale in its stored colour space.
struct BreakInput {
  const Plane8* picture = nullptr;
  int mcu_width = 0;         // one MCU in pixels of picture
  int mcu_height = 0;        // likewise
  int restart_interval = 0;  // MCUs; 0 without restart markers
  // Read at 1/4 or 1/8: an MCU edge there is a few pixels long, and a scene's edge strong along
  // one piece would pool into an offset, so a candidate counts its weakest piece instead.
  bool coarse = false;
  // Score whole rows too (BreakScores::whole_row), which only small pictures judge.
  bool whole_rows = false;
};

// Evidence, per MCU row, that the picture breaks there, in units of the picture's own typical
// block-edge steps (so that one threshold serves every picture).
struct BreakScores {
  int mcu_rows = 0;
  int mcu_columns = 0;
  // A lasting offset from some MCU of the row onwards (or up to the next restart marker).
  std::vector<float> offset;
  // How alike every top edge of the row steps: an offset from the row's first MCU on, which has
  // no rest of its row to stand out from. A scene's edge steps so only where it lies along an
  // MCU edge, which in a large picture is no rarer than an offset starting a row: judged in small
  // pictures only (empty unless BreakInput::whole_rows).
  std::vector<float> whole_row;
};

BreakScores ScoreBreaks(const BreakInput& input);

struct BreakThresholds {
  float offset = 0;  // on the evidence itself
  // On the evidence over the picture's second strongest row's (at least kRelativeFloor): a
  // break stands out from everything else the picture shows, where a scene's edges repeat.
  float relative = 0;
};

inline constexpr float kRelativeFloor = 1.0f;

// The first MCU row in [first, last) whose evidence passes either threshold, or -1.
int FirstBreakRow(const BreakScores& scores, const BreakThresholds& thresholds, int first,
                  int last);

// The first MCU row whose whole-row evidence passes threshold, or -1 (none where it was not
// scored).
int FirstWholeRowBreak(const BreakScores& scores, float threshold);

// The MCU row (from row 1) with the strongest evidence above 0, the earliest of equals; or -1.
int StrongestBreakRow(const BreakScores& scores);

}  // namespace kz::enhance
