// Joining the filled rows to the clean rows above them: colour matched over a band above the seam
// and blended across it, so that no edge shows.
#pragma once

#include <array>

#include "enhance/jpeg_reader.h"

namespace kz::salvage {

// Rows of the main picture above the seam that the colour match is fitted on, at least.
inline constexpr int kMatchBandRows = 64;
// Rows over which the clean rows fade into the fill above the seam.
inline constexpr int kBlendRows = 16;

struct ColourMatch {
  std::array<double, 4> gain{1.0, 1.0, 1.0, 1.0};
  std::array<double, 4> offset{};
  double residual = 0.0;  // mean squared error of the first channel after the match
};

// Fits main ~ gain * fill + offset per channel, least squares over the means of block x block
// squares of the rows [top, seam) of main, which fill holds from its first row on (fill's row 0
// is main's row top). Squares larger than the embedded picture's pixels compare tones, not the
// detail the smaller picture lacks (fitting that would raise the gain to make up for blur). Gains
// stay within 1/2 to 2; a channel without contrast in the band gets gain 1 and only the offset.
ColourMatch MatchColour(const enhance::Plane8& main, int top, int seam, const enhance::Plane8& fill,
                        int block);

// Writes fill (whose row 0 is main's row top), colour matched, into main from the seam down, and
// blends the blend rows above the seam from main's own rows into it.
void JoinFill(enhance::Plane8& main, int seam, const enhance::Plane8& fill, int top,
              const ColourMatch& match, int blend);

}  // namespace kz::salvage
