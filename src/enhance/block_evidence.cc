// The JPEG transform is orthonormal, so a block's coefficients carry the energy of its level-
// shifted samples: at most sqrt(64 * 128^2) = 1024 for 8-bit samples. Quantisation moves each
// coefficient by at most half its step, which adds at most half the step table's norm. A block
// beyond that bound cannot come from any picture; a little slack covers encoders whose integer
// transforms round (real blocks were seen at 0.99 of the exact bound).
#include "enhance/block_evidence.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace kz::enhance {
namespace {

constexpr float kSampleEnergy = 1024.0f;
constexpr float kSlack = 1.125f;

struct Sampling {
  int h_max = 1;
  int v_max = 1;
};

// A lone component is stored without interleaving: each block is its own MCU.
Sampling SamplingOf(const std::vector<BlockGrid>& grids) {
  Sampling s;
  if (grids.size() < 2) return s;
  for (const BlockGrid& g : grids) {
    s.h_max = std::max(s.h_max, g.h_samp);
    s.v_max = std::max(s.v_max, g.v_samp);
  }
  return s;
}

bool HasTable(const BlockGrid& g) {
  return std::any_of(g.quant.begin(), g.quant.end(), [](std::uint16_t q) { return q != 0; });
}

}  // namespace

Plane8 DcPicture(const std::vector<BlockGrid>& grids, int width, int height) {
  Plane8 out;
  if (grids.empty() || width <= 0 || height <= 0) return out;
  const Sampling s = SamplingOf(grids);
  const int channels = static_cast<int>(std::min<std::size_t>(grids.size(), 3));
  out.width = (width + 7) / 8;
  out.height = (height + 7) / 8;
  out.channels = channels;
  for (int c = 0; c < channels; ++c) {
    const BlockGrid& g = grids[static_cast<std::size_t>(c)];
    const int h = grids.size() < 2 ? 1 : g.h_samp;
    const int v = grids.size() < 2 ? 1 : g.v_samp;
    if (g.width <= 0 || g.height <= 0 || h <= 0 || v <= 0 ||
        g.dc.size() != static_cast<std::size_t>(g.width) * g.height ||
        (out.width - 1) * h / s.h_max >= g.width || (out.height - 1) * v / s.v_max >= g.height) {
      return Plane8{};
    }
  }
  out.pixels.assign(static_cast<std::size_t>(out.width) * out.height * channels, 0);
  for (int c = 0; c < channels; ++c) {
    const BlockGrid& g = grids[static_cast<std::size_t>(c)];
    const int h = grids.size() < 2 ? 1 : g.h_samp;
    const int v = grids.size() < 2 ? 1 : g.v_samp;
    const int q = g.quant[0];
    for (int y = 0; y < out.height; ++y) {
      const std::int16_t* dc = g.dc.data() + static_cast<std::size_t>(y * v / s.v_max) * g.width;
      std::uint8_t* px = out.pixels.data() + static_cast<std::size_t>(y) * out.width * channels + c;
      for (int x = 0; x < out.width; ++x) {
        // What libjpeg's 1x1 inverse transform gives: the mean sample, rounded.
        const std::int64_t mean = (std::int64_t{dc[x * h / s.h_max]} * q + 4) >> 3;
        px[static_cast<std::size_t>(x) * channels] =
            static_cast<std::uint8_t>(std::clamp<std::int64_t>(mean + 128, 0, 255));
      }
    }
  }
  return out;
}

int FirstImpossibleRow(const std::vector<BlockGrid>& grids) {
  const Sampling s = SamplingOf(grids);
  int first = -1;
  for (const BlockGrid& g : grids) {
    if (!HasTable(g) || g.width <= 0 || g.norm.size() != static_cast<std::size_t>(g.width) * g.height) {
      continue;
    }
    float table = 0;
    for (const std::uint16_t q : g.quant) table += static_cast<float>(q) * static_cast<float>(q);
    const float bound = kSlack * (kSampleEnergy + 0.5f * std::sqrt(table));
    const auto it = std::find_if(g.norm.begin(), g.norm.end(), [&](float n) { return n > bound; });
    if (it == g.norm.end()) continue;
    const int block_row = static_cast<int>((it - g.norm.begin()) / g.width);
    const int v = grids.size() < 2 ? s.v_max : g.v_samp;
    const int row = block_row * 8 * s.v_max / v;
    if (first < 0 || row < first) first = row;
  }
  return first;
}

}  // namespace kz::enhance
