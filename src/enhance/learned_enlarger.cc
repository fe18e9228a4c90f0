// The network runs down the picture in strips of columns, row by row, each layer a few rows behind
// the one before it, so that only three rows of each layer are kept and they stay in the cache.
// Each strip is computed with a margin of the network's reach on both sides, and every layer
// beyond the picture's edge repeats its own edge value, as in training: so strips give exactly
// what one pass over the whole picture would, and the memory stays the same for any picture. A
// kept row has its edge pixel repeated once beyond each end, so that the 3x3 kernels read their
// neighbours without looking them up.
//
// Every layer keeps its channels together per pixel, and the loops run over vectors of channels
// (or of pixels) without reordering any sum: each lane does exactly the multiplications and
// additions of the plain per-channel loop, in the same order, so the vector width changes nothing.
// This file is compiled with -ffp-contract=off: a fused multiply-add rounds differently, and no
// build's instruction set may change the bytes the library writes.
#include "enhance/learned_enlarger.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "enhance/float_vectors.h"

namespace kz::enhance {
namespace {

constexpr int kC = kLearnedChannels;
static_assert(kC % 8 == 0, "the channel loops run in vectors of 4 and 8 channels");
constexpr int kStrip = 64;  // columns of the small picture per pass down it
// Columns beyond a strip that the layers need: one per 3x3 layer.
constexpr int kReach = kLearnedBlocks + 2;
constexpr int kSpan = kStrip + 2 * kReach + 2;  // a kept row with its two repeated ends
constexpr int kKept = kLearnedBlocks + 1;       // layers whose rows are kept: entry and blocks

// One of the two networks run on each picture, with its thresholds at the picture's quality.
struct Network {
  const LearnedEnlargerWeights* weights = nullptr;
  float threshold[kC] = {};
};

// std::max(v, 0) + slope * std::min(v, 0), lane by lane, with the same comparisons. Branch-free,
// so that it costs the same on smooth pictures, where the sign is hard to predict.
template <class V>
[[gnu::always_inline]] inline V Prelu(V v, V slope) {
  const V zero{};
  const V above = v < zero ? zero : v;
  const V below = zero < v ? zero : v;
  return above + slope * below;
}

// The first layer at count pixels: one channel in, kC out. in[dy] holds the input row dy - 1
// from the first pixel's left neighbour on; out receives kC values per pixel.
template <int L>
[[gnu::always_inline]] inline void EntryRow(const float* const (&in)[3], int count,
                                            const Network& net, float* out) {
  using V = Floats<L>;
  const LearnedEnlargerWeights& w = *net.weights;
  for (int g = 0; g < kC; g += L) {
    V k[kLearnedTaps];
    for (int t = 0; t < kLearnedTaps; ++t) k[t] = Load<V>(&w.entry[t][g]);
    const V slope = Load<V>(&w.entry_slope[g]);
    const V threshold = Load<V>(&net.threshold[g]), below = -threshold;
    for (int c = 0; c < count; ++c) {
      V acc{};
      for (int dy = 0; dy < 3; ++dy) {
        for (int dx = 0; dx < 3; ++dx) acc += Splat<V>(in[dy][c + dx]) * k[dy * 3 + dx];
      }
      // What lies within the threshold is gone, the rest comes nearer zero by as much.
      const V kept = acc < below ? below : threshold < acc ? threshold : acc;
      Store(out + static_cast<std::size_t>(c) * kC + g, Prelu(acc - kept, slope));
    }
  }
}

// A 3x3 kernel per channel at count pixels; in[dy] as for EntryRow, kC values per pixel.
template <int L>
[[gnu::always_inline]] inline void DepthwiseRow(const float* const (&in)[3], int count,
                                                const float (&kernel)[kLearnedTaps][kC],
                                                float* out) {
  using V = Floats<L>;
  for (int g = 0; g < kC; g += L) {
    V k[kLearnedTaps];
    for (int t = 0; t < kLearnedTaps; ++t) k[t] = Load<V>(&kernel[t][g]);
    int c = 0;
    // Two pixels at a time: two chains of additions in flight.
    for (; c + 2 <= count; c += 2) {
      V a{}, b{};
      for (int dy = 0; dy < 3; ++dy) {
        for (int dx = 0; dx < 3; ++dx) {
          a += Load<V>(in[dy] + static_cast<std::size_t>(c + dx) * kC + g) * k[dy * 3 + dx];
          b += Load<V>(in[dy] + static_cast<std::size_t>(c + 1 + dx) * kC + g) * k[dy * 3 + dx];
        }
      }
      Store(out + static_cast<std::size_t>(c) * kC + g, a);
      Store(out + static_cast<std::size_t>(c + 1) * kC + g, b);
    }
    for (; c < count; ++c) {
      V a{};
      for (int dy = 0; dy < 3; ++dy) {
        for (int dx = 0; dx < 3; ++dx)
          a += Load<V>(in[dy] + static_cast<std::size_t>(c + dx) * kC + g) * k[dy * 3 + dx];
      }
      Store(out + static_cast<std::size_t>(c) * kC + g, a);
    }
  }
}

// The channel mixing and PReLU of P pixels at once, so that each weight vector loaded serves P
// pixels.
template <int L, int P>
[[gnu::always_inline]] inline void MixPixels(const float* in, const float (&mix)[kC][kC],
                                             const float (&slope)[kC], float* out) {
  using V = Floats<L>;
  constexpr int kGroups = kC / L;
  V acc[P][kGroups] = {};
  for (int i = 0; i < kC; ++i) {
    V weight[kGroups];
    for (int g = 0; g < kGroups; ++g) weight[g] = Load<V>(&mix[i][g * L]);
    for (int p = 0; p < P; ++p) {
      const V v = Splat<V>(in[p * kC + i]);
      for (int g = 0; g < kGroups; ++g) acc[p][g] += v * weight[g];
    }
  }
  for (int p = 0; p < P; ++p) {
    for (int g = 0; g < kGroups; ++g) {
      Store(out + p * kC + g * L, Prelu(acc[p][g], Load<V>(&slope[g * L])));
    }
  }
}

template <int L>
[[gnu::always_inline]] inline void MixRow(const float* in, int count, const float (&mix)[kC][kC],
                                          const float (&slope)[kC], float* out) {
  // As many pixels as leave room in the registers for the weights.
  constexpr int kGroups = kC / L;
  constexpr int kPixels = kGroups <= 2 ? 4 : kGroups <= 4 ? 2 : 1;
  int c = 0;
  for (; c + kPixels <= count; c += kPixels) {
    const std::size_t at = static_cast<std::size_t>(c) * kC;
    MixPixels<L, kPixels>(in + at, mix, slope, out + at);
  }
  for (; c < count; ++c) {
    const std::size_t at = static_cast<std::size_t>(c) * kC;
    MixPixels<L, 1>(in + at, mix, slope, out + at);
  }
}

// The exit's mixing: four corrections per pixel, one per enlarged pixel, into the two enlarged
// rows' corrections (two values per pixel each).
[[gnu::always_inline]] inline void ExitRow(const float* in, int count,
                                           const LearnedEnlargerWeights& w, float* top,
                                           float* bottom) {
  for (int c = 0; c < count; ++c) {
    Floats<4> acc{};
    for (int i = 0; i < kC; ++i) {
      acc +=
          Splat<Floats<4>>(in[static_cast<std::size_t>(c) * kC + i]) * Load<Floats<4>>(w.exit[i]);
    }
    float four[4];
    Store(four, acc);
    top[2 * c] = four[0];
    top[2 * c + 1] = four[1];
    bottom[2 * c] = four[2];
    bottom[2 * c + 1] = four[3];
  }
}

// Columns [x0, x0 + w) of the small picture.
struct Span {
  int x0 = 0, w = 0;
};

constexpr int kNetworks = 2;  // as trained, and transposed

// The kept rows of the layers, three per layer in turn for each network, and the rows of the last
// step.
struct Rows {
  std::vector<float> input, layers, spatial;
  // Per enlarged row (two per small row): each network's corrections and their mean, the Lanczos
  // values, the bounds. Zero at first: the last vector of a row may reach beyond the row.
  float each[kNetworks][2][2 * kSpan] = {};
  float corrections[2][2 * kSpan] = {};
  float lanczos[2 * kSpan] = {}, low[2 * kSpan] = {}, high[2 * kSpan] = {};
  std::int32_t results[2 * kSpan] = {};
  std::uint8_t columns[2][kSpan] = {};  // the least and greatest value of each column's three rows
  Rows()
      : input(3 * kSpan),
        layers(static_cast<std::size_t>(kNetworks) * kKept * 3 * kSpan * kC),
        spatial(static_cast<std::size_t>(kSpan) * kC) {}
  // Row y of a layer, from its left repeated end on.
  float* Input(int y) { return input.data() + static_cast<std::size_t>(y % 3) * kSpan; }
  float* Layer(int net, int layer, int y) {
    return layers.data() +
           ((static_cast<std::size_t>(net) * kKept + layer) * 3 + y % 3) * kSpan * kC;
  }
};

// Repeats the end pixels of a kept row of count pixels (stride values each) once beyond.
void RepeatEnds(float* row, int count, int stride) {
  std::copy(row + stride, row + 2 * stride, row);
  std::copy(row + static_cast<std::size_t>(count) * stride,
            row + static_cast<std::size_t>(count + 1) * stride,
            row + static_cast<std::size_t>(count + 1) * stride);
}

// Adds the corrections of one row of small pixels to the enlarged picture. Each result stays
// within the range of the small picture around it, or goes as far as Lanczos does and no further:
// the network sharpens edges but adds no ringing of its own, and a picture unlike anything it
// learned from (text, drawings) cannot make it run away.
template <int L>
[[gnu::always_inline]] inline void Finish(const Plane8& src, int channel, int y, const Span& span,
                                          Rows& rows, Plane8& enlarged) {
  using V = Floats<L>;
  const int width = src.width, height = src.height, ch = src.channels;
  const std::uint8_t* around[3];
  for (int d = 0; d < 3; ++d) {
    const int r = std::clamp(y + d - 1, 0, height - 1);
    around[d] = src.pixels.data() + static_cast<std::size_t>(r) * width * ch + channel;
  }
  // The range of each column of the three rows, from one column before the span to one after.
  const int first = std::max(span.x0 - 1, 0), last = std::min(span.x0 + span.w, width - 1);
  for (int x = first; x <= last; ++x) {
    const std::size_t at = static_cast<std::size_t>(x) * ch;
    rows.columns[0][x - first] = std::min({around[0][at], around[1][at], around[2][at]});
    rows.columns[1][x - first] = std::max({around[0][at], around[1][at], around[2][at]});
  }
  const int x0 = span.x0, count = 2 * span.w;
  for (int c = 0; c < span.w; ++c) {
    const int x = x0 + c;
    const int left = std::max(x - 1, 0) - first, right = std::min(x + 1, width - 1) - first;
    const auto& columns = rows.columns;
    rows.low[2 * c] = rows.low[2 * c + 1] =
        std::min({columns[0][left], columns[0][x - first], columns[0][right]});
    rows.high[2 * c] = rows.high[2 * c + 1] =
        std::max({columns[1][left], columns[1][x - first], columns[1][right]});
  }
  const std::size_t stride = static_cast<std::size_t>(enlarged.width) * ch;
  for (int d = 0; d < 2; ++d) {
    std::uint8_t* out = enlarged.pixels.data() + (2 * static_cast<std::size_t>(y) + d) * stride +
                        2 * static_cast<std::size_t>(x0) * ch + channel;
    for (int e = 0; e < count; ++e) rows.lanczos[e] = out[static_cast<std::size_t>(e) * ch];
    const float* corrections = rows.corrections[d];
    // Rounding down, then keeping within bounds that are whole numbers, is the same as keeping
    // within them, then truncating a value that is not negative.
    for (int e = 0; e < count; e += L) {  // the rows have room for a whole last vector
      const V lanczos = Load<V>(rows.lanczos + e);
      const V v = lanczos + Load<V>(corrections + e) + Splat<V>(0.5f);
      const V lo = Load<V>(rows.low + e), hi = Load<V>(rows.high + e);
      const V low = lanczos < lo ? lanczos : lo;           // std::min(lo, lanczos)
      const V high = hi < lanczos ? lanczos : hi;          // std::max(hi, lanczos)
      const V kept = v < low ? low : high < v ? high : v;  // std::clamp(v, low, high)
      const Ints<L> result = __builtin_convertvector(kept, Ints<L>);
      __builtin_memcpy(rows.results + e, &result, sizeof result);
    }
    for (int e = 0; e < count; ++e) {
      out[static_cast<std::size_t>(e) * ch] = static_cast<std::uint8_t>(rows.results[e]);
    }
  }
}

template <int L>
[[gnu::always_inline]] inline void RunStrip(const Plane8& src, int channel,
                                            const Network (&nets)[kNetworks], int strip_x0,
                                            Rows& rows, Plane8& enlarged) {
  const int width = src.width, height = src.height, ch = src.channels;
  // The columns of layer l (0: the input, kKept + 1: the exit): the strip and kReach - l more.
  Span spans[kKept + 2];
  for (int l = 0; l < kKept + 2; ++l) {
    const int x0 = std::max(0, strip_x0 - (kReach - l));
    const int x1 = std::min(width, strip_x0 + kStrip + (kReach - l));
    spans[l] = {x0, x1 - x0};
  }
  // The three rows around y of a kept row set, from the left neighbour of column x0 on.
  const auto around = [height](auto row_of, int y, std::size_t offset, const float*(&out)[3]) {
    for (int d = 0; d < 3; ++d) out[d] = row_of(std::clamp(y + d - 1, 0, height - 1)) + offset;
  };
  // Layer l computes its row t - l at step t: the rows below it that it reads are done by then,
  // and none of the three it reads is overwritten before it has read them.
  for (int t = 0; t < height + kKept + 1; ++t) {
    if (t < height) {
      float* row = rows.Input(t);
      const std::uint8_t* in =
          src.pixels.data() + (static_cast<std::size_t>(t) * width + spans[0].x0) * ch + channel;
      for (int c = 0; c < spans[0].w; ++c) row[c + 1] = static_cast<float>(in[c * ch]);
      RepeatEnds(row, spans[0].w, 1);
    }
    for (int l = 1; l < kKept + 2; ++l) {
      const int y = t - l;
      if (y < 0 || y >= height) continue;
      const Span& out = spans[l];
      const std::size_t offset = static_cast<std::size_t>(out.x0 - spans[l - 1].x0);
      for (int n = 0; n < kNetworks; ++n) {
        const LearnedEnlargerWeights& w = *nets[n].weights;
        const float* in[3];
        if (l == 1) {
          around([&rows](int r) { return rows.Input(r); }, y, offset, in);
          float* dst = rows.Layer(n, 0, y);
          EntryRow<L>(in, out.w, nets[n], dst + kC);
          RepeatEnds(dst, out.w, kC);
          continue;
        }
        around([&rows, n, l](int r) { return rows.Layer(n, l - 2, r); }, y, offset * kC, in);
        const int block = l - 2;
        float* spatial = rows.spatial.data();
        if (block < kLearnedBlocks) {
          DepthwiseRow<L>(in, out.w, w.depthwise[block], spatial);
          float* dst = rows.Layer(n, l - 1, y);
          MixRow<L>(spatial, out.w, w.pointwise[block], w.slope[block], dst + kC);
          RepeatEnds(dst, out.w, kC);
        } else {
          DepthwiseRow<L>(in, out.w, w.depthwise[kLearnedBlocks], spatial);
          ExitRow(spatial, out.w, w, rows.each[n][0], rows.each[n][1]);
        }
      }
      if (l == kKept + 1) {
        for (int d = 0; d < 2; ++d) {
          for (int e = 0; e < 2 * out.w; ++e) {
            rows.corrections[d][e] = (rows.each[0][d][e] + rows.each[1][d][e]) * 0.5f;
          }
        }
        Finish<L>(src, channel, y, out, rows, enlarged);
      }
    }
  }
}

template <int L>
[[gnu::always_inline]] inline void Run(const Plane8& src, int channel,
                                       const Network (&nets)[kNetworks], Plane8& enlarged) {
  Rows rows;
  for (int x0 = 0; x0 < src.width; x0 += kStrip)
    RunStrip<L>(src, channel, nets, x0, rows, enlarged);
}

// Compiled twice, for the baseline and for AVX2; the same operations either way.
void RunBaseline(const Plane8& src, int channel, const Network (&nets)[kNetworks],
                 Plane8& enlarged) {
  Run<4>(src, channel, nets, enlarged);
}

[[gnu::target("avx2")]] void RunAvx2(const Plane8& src, int channel,
                                     const Network (&nets)[kNetworks], Plane8& enlarged) {
  Run<8>(src, channel, nets, enlarged);
}

// The network that gives, on a picture, what w gives on the picture transposed, transposed back:
// every 3x3 kernel transposed and the two enlarged pixels off the diagonal swapped.
void Transpose(const LearnedEnlargerWeights& w, LearnedEnlargerWeights& t) {
  t = w;
  const auto transposed = [](const float(&from)[kLearnedTaps][kC], float(&to)[kLearnedTaps][kC]) {
    for (int tap = 0; tap < kLearnedTaps; ++tap) {
      std::copy(from[tap], from[tap] + kC, to[tap % 3 * 3 + tap / 3]);
    }
  };
  transposed(w.entry, t.entry);
  for (int b = 0; b <= kLearnedBlocks; ++b) transposed(w.depthwise[b], t.depthwise[b]);
  for (int c = 0; c < kC; ++c) std::swap(t.exit[c][1], t.exit[c][2]);
}

}  // namespace

float LearnedQuantScale(int quality) {
  const int q = std::clamp(quality, 1, 100);
  return (q < 50 ? 5000.0f / static_cast<float>(q) : static_cast<float>(200 - 2 * q)) / 100.0f;
}

void AddLearnedDetail(const Plane8& src, int channel, const LearnedEnlargerWeights& weights,
                      int quality, Plane8& enlarged, SimdLevel level) {
  const int width = src.width, height = src.height, ch = src.channels;
  if (width <= 0 || height <= 0 || channel < 0 || channel >= ch ||
      src.pixels.size() != static_cast<std::size_t>(width) * height * ch ||
      enlarged.width != 2 * width || enlarged.height != 2 * height || enlarged.channels != ch ||
      enlarged.pixels.size() != static_cast<std::size_t>(enlarged.width) * enlarged.height * ch) {
    return;
  }
  const auto transposed = std::make_unique<LearnedEnlargerWeights>();
  Transpose(weights, *transposed);
  Network nets[kNetworks] = {{&weights}, {transposed.get()}};
  const float scale = LearnedQuantScale(quality);
  for (Network& net : nets) {
    for (int c = 0; c < kC; ++c) net.threshold[c] = net.weights->entry_threshold[c] * scale;
  }
  if (level == SimdLevel::kAvx2) {
    RunAvx2(src, channel, nets, enlarged);
  } else {
    RunBaseline(src, channel, nets, enlarged);
  }
}

}  // namespace kz::enhance
