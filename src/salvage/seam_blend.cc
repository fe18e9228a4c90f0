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

const std::uint8_t* Row(const Plane8& p, int y) {
  return p.pixels.data() + static_cast<std::size_t>(y) * p.width * p.channels;
}

}  // namespace

ColourMatch MatchColour(const Plane8& main, int top, int seam, const Plane8& fill) {
  ColourMatch match;
  const int ch = std::min(main.channels, 4);
  if (seam <= top || fill.channels != main.channels || fill.width != main.width ||
      fill.height < seam - top) {
    return match;
  }
  std::array<double, 4> sx{}, sy{}, sxx{}, sxy{}, syy{};
  for (int y = top; y < seam; ++y) {
    const std::uint8_t* m = Row(main, y);
    const std::uint8_t* f = Row(fill, y - top);
    for (int i = 0; i < main.width * main.channels; i += main.channels) {
      for (int c = 0; c < ch; ++c) {
        const double x = f[i + c], v = m[i + c];
        sx[c] += x;
        sy[c] += v;
        sxx[c] += x * x;
        sxy[c] += x * v;
        syy[c] += v * v;
      }
    }
  }
  const double n = static_cast<double>(seam - top) * main.width;
  for (int c = 0; c < ch; ++c) {
    const double mx = sx[c] / n, my = sy[c] / n;
    const double var = sxx[c] / n - mx * mx, cov = sxy[c] / n - mx * my;
    const double gain = var >= kMinVariance ? std::clamp(cov / var, kMinGain, kMaxGain) : 1.0;
    match.gain[c] = gain;
    match.offset[c] = my - gain * mx;
    if (c == 0) {
      // E[(v - g x - o)^2] from the sums, with o = my - g mx.
      const double vary = syy[c] / n - my * my;
      match.residual = std::max(0.0, vary - 2.0 * gain * cov + gain * gain * var);
    }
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
