// The Lanczos-3 kernel and the per-axis tap table that both resamplers build from it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <vector>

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
};

// One interleaved source row through the horizontal taps: out receives width * ch sums.
inline void FilterRow(const std::uint8_t* in, int ch, const LanczosTaps& taps, int width,
                      float* out) {
  for (int x = 0; x < width; ++x) {
    const int* index = taps.index.data() + static_cast<std::size_t>(x) * taps.count;
    const float* weight = taps.weight.data() + static_cast<std::size_t>(x) * taps.count;
    for (int c = 0; c < ch; ++c) {
      float acc = 0.0f;
      for (int k = 0; k < taps.count; ++k) acc += weight[k] * in[index[k] * ch + c];
      out[x * ch + c] = acc;
    }
  }
}

// Output row y of the vertical pass over horizontally filtered rows, mid's row 0 being source
// row first_row: acc receives stride sums.
inline void SumRows(const float* mid, std::size_t stride, int first_row, const LanczosTaps& taps,
                    int y, float* acc) {
  const int* index = taps.index.data() + static_cast<std::size_t>(y) * taps.count;
  const float* weight = taps.weight.data() + static_cast<std::size_t>(y) * taps.count;
  std::fill(acc, acc + stride, 0.0f);
  for (int k = 0; k < taps.count; ++k) {
    const float* row = mid + stride * (index[k] - first_row);
    const float w = weight[k];
    for (std::size_t i = 0; i < stride; ++i) acc[i] += w * row[i];
  }
}

}  // namespace kz::enhance
