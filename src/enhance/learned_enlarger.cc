// The network runs tile by tile: each square of the small picture is computed with a margin of
// the network's reach around it, and every layer beyond the picture's edge repeats its own edge
// value, as in training. So tiles give exactly what one pass over the whole picture would, and
// the memory stays the same for any picture.
//
// Every layer keeps its channels together per pixel, so the innermost loops run over the sixteen
// channels and the compiler may vectorise them without reordering any sum. This file is compiled
// with -ffp-contract=off: a fused multiply-add rounds differently, and one build's instruction
// set must not change the bytes the library writes.
#include "enhance/learned_enlarger.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace kz::enhance {
namespace {

constexpr int kC = kLearnedChannels;
constexpr int kTile = 64;
// Rows and columns beyond a tile that the layers need: one per 3x3 layer.
constexpr int kReach = kLearnedBlocks + 2;
constexpr int kMaxSpan = kTile + 2 * kReach;

// A rectangle of the small picture, in its own coordinates.
struct Region {
  int x0 = 0, y0 = 0, w = 0, h = 0;
};

Region Around(const Region& tile, int margin, int width, int height) {
  const int x0 = std::max(0, tile.x0 - margin), y0 = std::max(0, tile.y0 - margin);
  const int x1 = std::min(width, tile.x0 + tile.w + margin);
  const int y1 = std::min(height, tile.y0 + tile.h + margin);
  return {x0, y0, x1 - x0, y1 - y0};
}

// For each column (or row) of out: the positions in `in` of its three neighbours, the picture's
// edge repeated.
struct Neighbours {
  std::array<std::array<int, 3>, kMaxSpan> at{};
};

Neighbours Lookup(int out_first, int out_count, int in_first, int size) {
  Neighbours n;
  for (int i = 0; i < out_count; ++i) {
    for (int d = 0; d < 3; ++d) {
      n.at[i][d] = std::clamp(out_first + i + d - 1, 0, size - 1) - in_first;
    }
  }
  return n;
}

// Branch-free, so that it vectorises and costs the same on smooth pictures, where the sign is
// hard to predict.
inline float Prelu(float v, float slope) {
  return std::max(v, 0.0f) + slope * std::min(v, 0.0f);
}

struct Geometry {
  Neighbours cols, rows;
};

Geometry Between(const Region& out, const Region& in, int width, int height) {
  return {Lookup(out.x0, out.w, in.x0, width), Lookup(out.y0, out.h, in.y0, height)};
}

// The first layer: one channel in, sixteen out.
void Entry(const float* in, const Region& in_region, const Region& out_region, const Geometry& g,
           const LearnedEnlargerWeights& w, float* out) {
  for (int r = 0; r < out_region.h; ++r) {
    for (int c = 0; c < out_region.w; ++c) {
      float acc[kC] = {};
      for (int dy = 0; dy < 3; ++dy) {
        const float* row = in + static_cast<std::size_t>(g.rows.at[r][dy]) * in_region.w;
        for (int dx = 0; dx < 3; ++dx) {
          const float v = row[g.cols.at[c][dx]];
          const float* k = w.entry[dy * 3 + dx];
          for (int o = 0; o < kC; ++o) acc[o] += v * k[o];
        }
      }
      float* dst = out + (static_cast<std::size_t>(r) * out_region.w + c) * kC;
      for (int o = 0; o < kC; ++o) dst[o] = Prelu(acc[o], w.entry_slope[o]);
    }
  }
}

// A 3x3 kernel per channel at one pixel.
inline void Depthwise(const float* in, int in_width, const Geometry& g, int r, int c,
                      const float (&kernel)[kLearnedTaps][kC], float (&acc)[kC]) {
  for (int o = 0; o < kC; ++o) acc[o] = 0.0f;
  for (int dy = 0; dy < 3; ++dy) {
    const std::size_t row = static_cast<std::size_t>(g.rows.at[r][dy]) * in_width;
    for (int dx = 0; dx < 3; ++dx) {
      const float* v = in + (row + g.cols.at[c][dx]) * kC;
      const float* k = kernel[dy * 3 + dx];
      for (int o = 0; o < kC; ++o) acc[o] += v[o] * k[o];
    }
  }
}

void Block(int block, const float* in, const Region& in_region, const Region& out_region,
           const Geometry& g, const LearnedEnlargerWeights& w, float* out) {
  const auto& mix = w.pointwise[block];
  for (int r = 0; r < out_region.h; ++r) {
    for (int c = 0; c < out_region.w; ++c) {
      float spatial[kC];
      Depthwise(in, in_region.w, g, r, c, w.depthwise[block], spatial);
      float acc[kC] = {};
      for (int i = 0; i < kC; ++i) {
        const float v = spatial[i];
        for (int o = 0; o < kC; ++o) acc[o] += v * mix[i][o];
      }
      float* dst = out + (static_cast<std::size_t>(r) * out_region.w + c) * kC;
      for (int o = 0; o < kC; ++o) dst[o] = Prelu(acc[o], w.slope[block][o]);
    }
  }
}

// The range of the small picture's 3x3 neighbourhood around one pixel.
struct Range {
  float lo, hi;
};

Range Neighbourhood(const float* in, int in_width, const Geometry& g, int r, int c) {
  Range range{255.0f, 0.0f};
  for (int dy = 0; dy < 3; ++dy) {
    const float* row = in + static_cast<std::size_t>(g.rows.at[r][dy]) * in_width;
    for (int dx = 0; dx < 3; ++dx) {
      range.lo = std::min(range.lo, row[g.cols.at[c][dx]]);
      range.hi = std::max(range.hi, row[g.cols.at[c][dx]]);
    }
  }
  return range;
}

// The last layer, straight into the enlarged picture. Each result stays within the range of the
// small picture around it, or goes as far as Lanczos does and no further: the network sharpens
// edges but adds no ringing of its own, and a picture unlike anything it learned from (text,
// drawings) cannot make it run away.
void Exit(const float* in, const Region& in_region, const Geometry& g, const float* source,
          const Region& source_region, const Geometry& around, const Region& tile,
          const LearnedEnlargerWeights& w, int channel, Plane8& enlarged) {
  const int ch = enlarged.channels;
  for (int r = 0; r < tile.h; ++r) {
    for (int c = 0; c < tile.w; ++c) {
      float spatial[kC];
      Depthwise(in, in_region.w, g, r, c, w.depthwise[kLearnedBlocks], spatial);
      float acc[4] = {};
      for (int i = 0; i < kC; ++i) {
        const float v = spatial[i];
        for (int o = 0; o < 4; ++o) acc[o] += v * w.exit[i][o];
      }
      const Range range = Neighbourhood(source, source_region.w, around, r, c);
      for (int o = 0; o < 4; ++o) {
        const std::size_t y = 2 * static_cast<std::size_t>(tile.y0 + r) + o / 2;
        const std::size_t x = 2 * static_cast<std::size_t>(tile.x0 + c) + o % 2;
        std::uint8_t& p = enlarged.pixels[(y * enlarged.width + x) * ch + channel];
        const float lanczos = static_cast<float>(p);
        const float v = std::floor(lanczos + acc[o] + 0.5f);
        p = static_cast<std::uint8_t>(
            std::clamp(v, std::min(range.lo, lanczos), std::max(range.hi, lanczos)));
      }
    }
  }
}

}  // namespace

void AddLearnedDetail(const Plane8& src, int channel, const LearnedEnlargerWeights& weights,
                      Plane8& enlarged) {
  const int width = src.width, height = src.height, ch = src.channels;
  if (width <= 0 || height <= 0 || channel < 0 || channel >= ch || enlarged.width != 2 * width ||
      enlarged.height != 2 * height || enlarged.channels != ch ||
      enlarged.pixels.size() != static_cast<std::size_t>(enlarged.width) * enlarged.height * ch) {
    return;
  }
  std::vector<float> input(static_cast<std::size_t>(kMaxSpan) * kMaxSpan);
  std::vector<float> a(input.size() * kC), b(input.size() * kC);
  for (int ty = 0; ty < height; ty += kTile) {
    for (int tx = 0; tx < width; tx += kTile) {
      const Region tile{tx, ty, std::min(kTile, width - tx), std::min(kTile, height - ty)};
      const Region source_region = Around(tile, kReach, width, height);
      for (int r = 0; r < source_region.h; ++r) {
        const std::uint8_t* row =
            src.pixels.data() + (static_cast<std::size_t>(source_region.y0 + r) * width) * ch;
        for (int c = 0; c < source_region.w; ++c) {
          input[static_cast<std::size_t>(r) * source_region.w + c] =
              static_cast<float>(row[(source_region.x0 + c) * ch + channel]);
        }
      }
      Region in_region = source_region;
      Region out_region = Around(tile, kReach - 1, width, height);
      Entry(input.data(), in_region, out_region, Between(out_region, in_region, width, height),
            weights, a.data());
      for (int block = 0; block < kLearnedBlocks; ++block) {
        in_region = out_region;
        out_region = Around(tile, kReach - 2 - block, width, height);
        Block(block, a.data(), in_region, out_region, Between(out_region, in_region, width, height),
              weights, b.data());
        std::swap(a, b);
      }
      Exit(a.data(), out_region, Between(tile, out_region, width, height), input.data(),
           source_region, Between(tile, source_region, width, height), tile, weights, channel,
           enlarged);
    }
  }
}

}  // namespace kz::enhance
