// The Lanczos-3 kernel and the per-axis tap table that both resamplers build from it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <vector>

#include "enhance/simd_level.h"

namespace kz::enhance {

inline constexpr double kLanczosLobes = 3.0;

inline double LanczosWeight(double x) {
  const auto sinc = [](double t) {
    if (t == 0.0) return 1.0;
    const double pt = std::numbers::pi * t;
    return std::sin(pt) / pt;
  };
  return std::abs(x) < kLanczosLobes ? sinc(x) * sinc(x / kLanczosLobes) : 0.0;
}

// For every output position along one axis: the source indices and normalised weights.
struct LanczosTaps {
  int count = 0;  // taps per output position
  std::vector<int> index;
  std::vector<float> weight;
  // Pairs n in [pair_first, pair_end) whose outputs 2n and 2n + 1 read contiguous source pixels
  // with the weights of pair pair_first, moved by n - pair_first pixels: the middle of a 2x
  // enlargement, which the horizontal pass runs in vectors.
  int pair_first = 0, pair_end = 0;
};

// The taps of dst_size outputs over the source span [start, start + size], whose pixels lo..hi
// may be read; taps beyond them mirror the span about its edge. Output centres map onto the
// source by start + (x + 0.5) * size / dst_size - 0.5.
LanczosTaps MakeLanczosTaps(double start, double size, int lo, int hi, int dst_size);

// The two passes of both resamplers. Both keep every sum in the order of the taps, starting from
// zero, whether they run in vectors (of either level) or one value at a time: the same bytes on
// every build.

// One interleaved source row of source_width pixels through the horizontal taps: out receives
// width * ch sums. Scratch is reused between rows.
struct FilterScratch {
  std::vector<float> source;
};
void FilterRow(const std::uint8_t* in, int source_width, int ch, const LanczosTaps& taps, int width,
               FilterScratch& scratch, float* out, SimdLevel level);

// How a vertical sum becomes a byte.
enum class Rounding {
  kNearest,        // to nearest, halves away from zero, then clamped to 0..255
  kClampedHalfUp,  // clamped to 0..255, a half added, then truncated
};

// Output row y of the vertical pass over horizontally filtered rows, mid's row 0 being source
// row first_row: out receives stride bytes.
void SumRows(const float* mid, std::size_t stride, int first_row, const LanczosTaps& taps, int y,
             Rounding rounding, std::uint8_t* out, SimdLevel level);

}  // namespace kz::enhance
