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

// A lone component is stored without interleaving: each of its blocks is its own MCU.
int MaxVerticalSampling(const std::vector<BlockGrid>& grids) {
  int v_max = 1;
  if (grids.size() < 2) return v_max;
  for (const BlockGrid& g : grids) v_max = std::max(v_max, g.v_samp);
  return v_max;
}

bool HasTable(const BlockGrid& g) {
  return std::any_of(g.quant.begin(), g.quant.end(), [](std::uint16_t q) { return q != 0; });
}

}  // namespace

int FirstImpossibleRow(const std::vector<BlockGrid>& grids) {
  const int v_max = MaxVerticalSampling(grids);
  int first = -1;
  for (const BlockGrid& g : grids) {
    if (!HasTable(g) || g.width <= 0 ||
        g.norm.size() != static_cast<std::size_t>(g.width) * g.height) {
      continue;
    }
    float table = 0;
    for (const std::uint16_t q : g.quant) table += static_cast<float>(q) * static_cast<float>(q);
    const float bound = kSlack * (kSampleEnergy + 0.5f * std::sqrt(table));
    const auto it = std::find_if(g.norm.begin(), g.norm.end(), [&](float n) { return n > bound; });
    if (it == g.norm.end()) continue;
    const int block_row = static_cast<int>((it - g.norm.begin()) / g.width);
    const int v = grids.size() < 2 ? 1 : std::max(g.v_samp, 1);
    const int row = block_row * 8 * v_max / v;
    if (first < 0 || row < first) first = row;
  }
  return first;
}

}  // namespace kz::enhance
