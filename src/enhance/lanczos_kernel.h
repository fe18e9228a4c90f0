// The Lanczos-3 kernel and the per-axis tap table that both resamplers build from it.
#pragma once

#include <cmath>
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

}  // namespace kz::enhance
