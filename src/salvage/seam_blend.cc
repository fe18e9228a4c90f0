#include "salvage/seam_blend.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kz::salvage {
namespace {

using enhance::Plane8;

constexpr double kMinGain = 0.5;
constexpr double kMaxGain = 2.0;
// A band whose fill varies less than this (as a variance) carries no contrast to fit a gain on.
constexpr double kMinVariance = 4.0;
constexpr double kGainWorthIt = 0.75;
// Fewer squares than this fit an offset, not a gain.
constexpr double kMinGainSquares = 64.0;

const std::uint8_t* Row(const Plane8& p, int y) {
  return p.pixels.data() + static_cast<std::size_t>(y) * p.width * p.channels;
}

}  // namespace

ColourMatch MatchColour(const Plane8& main, int top, int seam, const Plane8& fill, int block) {
  ColourMatch match;
  const int ch = std::min(main.channels, 4);
  if (seam <= top || block < 1 || fill.channels != main.channels || fill.width != main.width ||
      fill.height < seam - top) {
    return match;
  }
  // Sums over the means of block x block squares (the last ones in a row or column smaller).
  std::array<double, 4> sx{}, sy{}, sxx{}, sxy{}, syy{};
  double n = 0.0;
  const int stride = main.width * main.channels;
  for (int y0 = top; y0 < seam; y0 += block) {
    const int y1 = std::min(seam, y0 + block);
    for (int x0 = 0; x0 < main.width; x0 += block) {
      const int x1 = std::min(main.width, x0 + block);
      std::array<double, 4> mean_f{}, mean_m{};
      for (int y = y0; y < y1; ++y) {
        const std::uint8_t* m = Row(main, y);
        const std::uint8_t* f = Row(fill, y - top);
        for (int i = x0 * main.channels; i < x1 * main.channels && i < stride; i += main.channels) {
          for (int c = 0; c < ch; ++c) {
            mean_f[c] += f[i + c];
            mean_m[c] += m[i + c];
          }
        }
      }
      const double count = static_cast<double>(y1 - y0) * (x1 - x0);
      for (int c = 0; c < ch; ++c) {
        const double x = mean_f[c] / count, v = mean_m[c] / count;
        sx[c] += x;
        sy[c] += v;
        sxx[c] += x * x;
        sxy[c] += x * v;
        syy[c] += v * v;
      }
      n += 1.0;
    }
  }
  for (int c = 0; c < ch; ++c) {
    const double mx = sx[c] / n, my = sy[c] / n;
    const double var = sxx[c] / n - mx * mx, cov = sxy[c] / n - mx * my;
    // E[(v - g x - o)^2] from the sums, with o = my - g mx.
    const double vary = syy[c] / n - my * my;
    const auto residual = [&](double g) { return vary - 2.0 * g * cov + g * g * var; };
    double gain = var >= kMinVariance && n >= kMinGainSquares
                      ? std::clamp(cov / var, kMinGain, kMaxGain)
                      : 1.0;
    // The gain is extrapolated over every row below the band; it stays only where it explains
    // clearly more of the band than an offset alone does.
    if (residual(gain) > kGainWorthIt * residual(1.0)) gain = 1.0;
    match.gain[c] = gain;
    match.offset[c] = my - gain * mx;
    if (c == 0) match.residual = std::max(0.0, residual(gain));
  }
  return match;
}

void JoinFill(Plane8& main, int seam, const Plane8& fill, int top, const ColourMatch& match,
              int blend) {
  const int ch = main.channels;
  const std::size_t stride = static_cast<std::size_t>(main.width) * ch;
  // The colour match as a table per channel, laid out like a row's samples.
  std::vector<std::uint8_t> table(static_cast<std::size_t>(ch) * 256);
  for (int c = 0; c < ch; ++c) {
    const int m = std::min(c, 3);
    for (int v = 0; v < 256; ++v) {
      const double matched = std::round(match.gain[m] * v + match.offset[m]);
      table[static_cast<std::size_t>(v) * ch + c] =
          static_cast<std::uint8_t>(std::clamp(matched, 0.0, 255.0));
    }
  }
  const int first = std::max({seam - blend, top, 0});
  for (int y = first; y < main.height && y - top < fill.height; ++y) {
    std::uint8_t* m = main.pixels.data() + stride * y;
    const std::uint8_t* f = Row(fill, y - top);
    // Weight of the fill in 256ths: rises linearly through the blend rows, whole from the seam.
    const int t = y >= seam ? 256 : (y - (seam - blend) + 1) * 256 / (blend + 1);
    for (std::size_t i = 0; i < stride; i += ch) {
      for (int c = 0; c < ch; ++c) {
        const int filled = table[static_cast<std::size_t>(f[i + c]) * ch + c];
        m[i + c] = static_cast<std::uint8_t>(((256 - t) * m[i + c] + t * filled + 128) >> 8);
      }
    }
  }
}

}  // namespace kz::salvage
