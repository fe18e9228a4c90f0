// Evidence that stays below every search's own threshold may still place the damage: where
// searches whose noise is each their own (the content's edges, the camera's thumbnail, the blocks'
// coefficients) all point at one MCU row, the shares of their thresholds that they reach
// multiply. In an intact picture two of them rarely rise together at one row, while damage
// raises each of them where it starts.
#pragma once

#include "enhance/damage.h"

namespace kz::enhance {

// The plain thresholds that each search's evidence is counted against, for the picture's kind.
struct AgreementLimits {
  float offset = 0;     // an MCU row's offset evidence (BreakScores::offset)
  float thumbnail = 0;  // the move against the thumbnail
  float garbage = 0;    // how far the picture stops resembling its thumbnail
  float misread = 0;    // a misread block's evidence
  float outlier = 0;    // a coefficient outlier's ratio
};

// A search counts at a row where it reaches this share of its threshold: a third, about half
// the intact peak that the thresholds sit a margin above.
inline constexpr float kAgreementFloor = 1.0f / 3.0f;

// The first MCU row where at least two of the searches count and the product of their shares
// (each search's largest there) exceeds threshold; -1 where none does, and in files with restart
// markers, whose offsets end with their interval.
int AgreementRow(const DamageEvidence& ev, const AgreementLimits& limits, float threshold);

}  // namespace kz::enhance
