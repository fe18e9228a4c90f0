// Finding a block that one misread byte turned, by putting the byte right.
//
// The luma blocks are read with the position of each one's first and last bit, and transformed
// back to samples. A block whose data was misread and that the decoder got over by its own end
// shows terms at places the scene does not: its edges jump against its neighbours' samples far
// beyond what the slopes on either side predict. The blocks whose edges jump most are candidates.
// For each, every byte of its data is given every other value in turn; a value under which the
// block still ends at the same bit with the same DC leaves every other block as it is, and the
// one whose edges then jump least is the best mend. An intact block is the scene's: no byte makes
// it join its neighbours much better (most only turn a term). A misread one is joined as well as
// its neighbours by the true byte.
#include "enhance/misread_block.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "enhance/scan_tables.h"

namespace kz::enhance {
namespace {

// The blocks whose edges jump most that are tried (a misread one is nearly always among them).
constexpr int kCandidates = 4;
// Each byte of a candidate's data costs 254 decodes of it: longer blocks (rare below quality 95)
// are left alone, so that made-up data cannot make the search slow.
constexpr std::size_t kMaxBlockBytes = 32;
// A block whose edges jump less than this many times the typical block's is not tried: no mend
// could make its evidence more than that, and the strongest over intact pictures (which the
// threshold is fitted on) lies well above it.
constexpr float kMisreadWorthTrying = 4.0f;
// A typical block's jump below this (squared levels per edge sample) would make quantisation
// noise read as a mend in very flat pictures.
constexpr float kTypicalFloor = 1.0f;

constexpr std::array<std::uint8_t, 64> kNatural = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Bits of the entropy-coded data with stuffed zeros removed; zeros past its end.
class Bits {
 public:
  Bits(const std::vector<std::uint8_t>& data, std::size_t bit) : data_(data), pos_(bit) {}

  // The next 16 bits, most significant first.
  std::uint32_t Peek() const {
    const std::size_t byte = pos_ >> 3;
    std::uint32_t w = 0;
    for (std::size_t i = byte; i < byte + 3; ++i) w = (w << 8) | (i < data_.size() ? data_[i] : 0);
    return (w >> (8 - (pos_ & 7))) & 0xFFFF;
  }
  std::int32_t Get(int n) {  // n <= 16
    const auto v = static_cast<std::int32_t>(Peek() >> (16 - n));
    pos_ += static_cast<std::size_t>(n);
    return v;
  }
  // The next symbol, or -1 for a code the table does not hold.
  int Decode(const scan::Huffman& h) {
    const int e = scan::Lookup(h, Peek());
    if (e < 0) return -1;
    pos_ += static_cast<std::size_t>(e >> 8);
    return e & 0xFF;
  }
  std::size_t position() const { return pos_; }
  bool past_end() const { return pos_ > 8 * data_.size(); }

 private:
  const std::vector<std::uint8_t>& data_;
  std::size_t pos_;
};

using Coefficients = std::array<std::int32_t, 64>;  // zigzag order
using Samples = std::array<float, 64>;              // row by row

// Where a block's decode stood before one of its symbols: the bit it read next and the zigzag
// index it filled next (0: the DC). The coefficients before that index are the block's as read.
struct Step {
  std::size_t pos = 0;
  int k = 0;
};

// A block's coefficients, read on from step `from` (z holds those before it), its DC predicted
// from pred; false where the symbols break the rules of sequential coding (as the scan walk
// judges them) or run past the bit `stop`. Where steps is given, the step before each symbol.
bool ReadBlock(Bits& in, const scan::ScanComponent& sc, std::int32_t pred, Coefficients& z,
               Step from = {}, std::size_t stop = SIZE_MAX, std::vector<Step>* steps = nullptr) {
  std::fill(z.begin() + from.k, z.end(), 0);
  int k = from.k;
  if (k == 0) {
    if (steps != nullptr) steps->push_back({in.position(), 0});
    const int s = in.Decode(*sc.dc);
    if (s < 0 || s > 11) return false;
    z[0] = pred + (s > 0 ? scan::Extend(in.Get(s), s) : 0);
    if (std::abs(z[0]) > sc.dc_limit) return false;
    k = 1;
  }
  while (k < 64) {
    if (in.position() > stop) return false;
    if (steps != nullptr) steps->push_back({in.position(), k});
    const int run_size = in.Decode(*sc.ac);
    if (run_size < 0) return false;
    const int r = run_size >> 4;
    const int size = run_size & 15;
    if (size == 0) {
      if (r == 0) break;
      if (r != 15) return false;
      k += 16;
      if (k > 64) return false;
      continue;
    }
    if (size > 10) return false;
    k += r;
    if (k > 63) return false;
    z[k] = scan::Extend(in.Get(size), size);
    if (std::abs(z[k]) > sc.ac_limit[k]) return false;
    ++k;
  }
  return !in.past_end() && in.position() <= stop;
}

// The transform's basis: c[frequency][position], and the samples of each coefficient alone at
// 1 (zigzag order).
struct Basis {
  Basis() {
    for (int u = 0; u < 8; ++u) {
      for (int x = 0; x < 8; ++x) {
        const double scale = std::sqrt((u == 0 ? 1.0 : 2.0) / 8.0);
        c[u][x] = static_cast<float>(scale * std::cos((2 * x + 1) * u * 3.14159265358979 / 16));
      }
    }
    for (int k = 0; k < 64; ++k) {
      const int u = kNatural[k] / 8, v = kNatural[k] % 8;
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) image[k][y * 8 + x] = c[u][y] * c[v][x];
      }
    }
  }
  std::array<std::array<float, 8>, 8> c{};
  std::array<Samples, 64> image{};
};

// The samples of coefficients z before an 8-bit decoder clamps them (rows, then columns).
Samples Unclamped(const Coefficients& z, const std::array<std::uint16_t, 64>& quant,
                  const Basis& basis) {
  std::array<float, 64> f{};  // natural order, dequantised
  for (int k = 0; k < 64; ++k) f[kNatural[k]] = static_cast<float>(z[k]) * quant[k];
  std::array<float, 64> rows{};  // rows[y * 8 + v]
  for (int y = 0; y < 8; ++y) {
    for (int v = 0; v < 8; ++v) {
      float sum = 0;
      for (int u = 0; u < 8; ++u) sum += basis.c[u][y] * f[u * 8 + v];
      rows[y * 8 + v] = sum;
    }
  }
  Samples out{};
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      float sum = 128.0f;
      for (int v = 0; v < 8; ++v) sum += basis.c[v][x] * rows[y * 8 + v];
      out[y * 8 + x] = sum;
    }
  }
  return out;
}

// Adds the samples of the coefficients `change` times their steps (zeros skipped): a mend
// changes a few.
void AddTerms(const Coefficients& change, const std::array<std::uint16_t, 64>& quant,
              const Basis& basis, Samples& s) {
  float* out = s.data();  // pointers: checked builds do not inline the arrays' accessors
  for (int k = 0; k < 64; ++k) {
    if (change[k] == 0) continue;
    const float amount = static_cast<float>(change[k]) * quant[k];
    const float* image = basis.image[k].data();
    for (int j = 0; j < 64; ++j) out[j] += amount * image[j];
  }
}

Samples Clamped(Samples s) {
  for (float& v : s) v = std::clamp(v, 0.0f, 255.0f);
  return s;
}

struct Block {
  std::size_t start = 0, end = 0;  // bits
  std::int32_t pred = 0;
  Coefficients z{};
};

// The luma plane as read, block by block, and which blocks were.
struct Plane {
  int blocks_across = 0, blocks_down = 0;  // the grid the scan holds
  int used_across = 0, used_down = 0;      // the blocks that hold picture samples
  std::vector<float> samples;              // (8 * blocks_down) rows of 8 * blocks_across
  std::vector<int> block;                  // index into the blocks read, or -1

  float At(int y, int x) const {
    return samples[static_cast<std::size_t>(y) * 8 * blocks_across + x];
  }
  Samples BlockAt(int by, int bx) const {
    Samples s;
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) s[y * 8 + x] = At(8 * by + y, 8 * bx + x);
    }
    return s;
  }
  bool Read(int by, int bx) const {
    return by >= 0 && bx >= 0 && by < used_down && bx < used_across &&
           block[static_cast<std::size_t>(by) * blocks_across + bx] >= 0;
  }
};

// Mean squared jump across the edges of block (by, bx) with samples s, beyond what the slopes
// on either side predict, against the neighbours read.
float EdgeJumps(const Samples& s, const Plane& p, int by, int bx) {
  const int y0 = 8 * by, x0 = 8 * bx;
  float sum = 0;
  int n = 0;
  const auto add = [&](float outer2, float outer, float inner, float inner2) {
    const float e = (inner - outer) - 0.5f * ((outer - outer2) + (inner2 - inner));
    sum += e * e;
    ++n;
  };
  for (int i = 0; i < 8; ++i) {
    if (p.Read(by - 1, bx)) add(p.At(y0 - 2, x0 + i), p.At(y0 - 1, x0 + i), s[i], s[8 + i]);
    if (p.Read(by + 1, bx)) add(p.At(y0 + 9, x0 + i), p.At(y0 + 8, x0 + i), s[56 + i], s[48 + i]);
    if (p.Read(by, bx - 1)) add(p.At(y0 + i, x0 - 2), p.At(y0 + i, x0 - 1), s[i * 8], s[i * 8 + 1]);
    if (p.Read(by, bx + 1)) {
      add(p.At(y0 + i, x0 + 9), p.At(y0 + i, x0 + 8), s[i * 8 + 7], s[i * 8 + 6]);
    }
  }
  return n > 0 ? sum / static_cast<float>(n) : 0.0f;
}

// The scan's data up to the first marker, stuffed zeros removed (fill bytes before a stuffed
// 0xFF, a fault the walk reports, end it too).
std::vector<std::uint8_t> Unstuffed(const std::uint8_t* data, std::size_t length) {
  std::vector<std::uint8_t> out;
  out.reserve(length);
  for (std::size_t i = 0; i < length; ++i) {
    if (data[i] != 0xFF) {
      out.push_back(data[i]);
      continue;
    }
    if (i + 1 < length && data[i + 1] == 0) {
      out.push_back(0xFF);
      ++i;
      continue;
    }
    break;
  }
  return out;
}

// The scan's luma blocks, in data order, up to the first block whose symbols break the rules;
// p.block names each one's place in the grid.
std::vector<Block> ReadLumaBlocks(const scan::Frame& f, const std::vector<std::uint8_t>& bytes,
                                  Plane& p) {
  const scan::ScanComponent& luma = f.scan[0];
  const int across = luma.h, down = luma.blocks / luma.h;
  const int mcus_across = p.blocks_across / across, mcus_down = p.blocks_down / down;
  std::vector<Block> blocks;
  Bits in(bytes, 0);
  std::array<std::int32_t, 4> pred{};
  for (int my = 0; my < mcus_down; ++my) {
    for (int mx = 0; mx < mcus_across; ++mx) {
      for (int c = 0; c < f.scan_count; ++c) {
        for (int b = 0; b < f.scan[c].blocks; ++b) {
          Block block;
          block.start = in.position();
          block.pred = pred[c];
          if (!ReadBlock(in, f.scan[c], pred[c], block.z)) return blocks;
          block.end = in.position();
          pred[c] = block.z[0];
          if (c != 0) continue;
          const int by = my * down + b / across, bx = mx * across + b % across;
          p.block[static_cast<std::size_t>(by) * p.blocks_across + bx] =
              static_cast<int>(blocks.size());
          blocks.push_back(block);
        }
      }
    }
  }
  return blocks;
}

}  // namespace

MisreadBlock FindMisreadBlock(const std::uint8_t* data, std::size_t length) noexcept {
  MisreadBlock result;
  // The tables take some 50 KB: not for the stack of whatever thread calls.
  const std::unique_ptr<scan::Frame> frame(new (std::nothrow) scan::Frame);
  if (frame == nullptr || data == nullptr) return result;
  const scan::Frame& f = *frame;
  const std::size_t start = scan::ReadHeaders(data, length, *frame);
  if (start == 0 || f.restart_interval > 0) return result;
  const scan::ScanComponent& luma = f.scan[0];
  const int across = luma.h, down = luma.blocks / luma.h;
  const int mcu_w = 8 * f.h_max, mcu_h = 8 * f.v_max;
  const int mcus_across = (f.width + mcu_w - 1) / mcu_w;
  const int mcus_down = (f.height + mcu_h - 1) / mcu_h;
  Plane p;
  p.blocks_across = mcus_across * across;
  p.blocks_down = mcus_down * down;
  const std::size_t grid = static_cast<std::size_t>(p.blocks_across) * p.blocks_down;
  if (grid > kMisreadMaxLumaBlocks) return result;
  // The blocks that hold the luma component's own samples (a subsampled one's are fewer).
  p.used_across = (((f.width * across + f.h_max - 1) / f.h_max) + 7) / 8;
  p.used_down = (((f.height * down + f.v_max - 1) / f.v_max) + 7) / 8;

  const std::vector<std::uint8_t> bytes = Unstuffed(data + start, length - start);
  p.block.assign(grid, -1);
  const std::vector<Block> blocks = ReadLumaBlocks(f, bytes, p);
  if (blocks.empty()) return result;
  const Basis basis;
  p.samples.assign(grid * 64, 0.0f);
  for (int by = 0; by < p.blocks_down; ++by) {
    for (int bx = 0; bx < p.blocks_across; ++bx) {
      const int i = p.block[static_cast<std::size_t>(by) * p.blocks_across + bx];
      if (i < 0) continue;
      const Samples s = Clamped(Unclamped(blocks[i].z, luma.quant, basis));
      for (int y = 0; y < 8; ++y) {
        std::copy_n(s.begin() + 8 * y, 8,
                    p.samples.begin() +
                        static_cast<std::ptrdiff_t>(
                            (static_cast<std::size_t>(8 * by + y) * 8 * p.blocks_across) + 8 * bx));
      }
    }
  }
  // Every block of the picture read, by how much its edges jump.
  struct Scored {
    float jumps;
    int by, bx;
  };
  std::vector<Scored> scored;
  for (int by = 0; by < p.used_down; ++by) {
    for (int bx = 0; bx < p.used_across; ++bx) {
      if (!p.Read(by, bx)) continue;
      scored.push_back({EdgeJumps(p.BlockAt(by, bx), p, by, bx), by, bx});
    }
  }
  if (scored.size() < 2) return result;
  std::vector<float> jumps;
  for (const Scored& s : scored) jumps.push_back(s.jumps);
  const auto mid = jumps.begin() + static_cast<std::ptrdiff_t>(jumps.size() / 2);
  std::nth_element(jumps.begin(), mid, jumps.end());
  const float typical = std::max(kTypicalFloor, *mid);
  const auto top = scored.begin() + std::min<std::ptrdiff_t>(kCandidates, scored.size());
  std::partial_sort(scored.begin(), top, scored.end(),
                    [](const Scored& a, const Scored& b) { return a.jumps > b.jumps; });

  std::vector<std::uint8_t> trial = bytes;
  for (auto it = scored.begin(); it != top; ++it) {
    const Block& block =
        blocks[p.block[static_cast<std::size_t>(it->by) * p.blocks_across + it->bx]];
    // No mend can make more of it than its jumps over the typical block's.
    if (it->jumps <= kMisreadWorthTrying * typical) break;
    if (block.end - block.start > 8 * kMaxBlockBytes) continue;
    float least = it->jumps;
    // A mend changes a few terms: its samples are those read plus theirs.
    const Samples read = Unclamped(block.z, luma.quant, basis);
    // A byte changed leaves the symbols before it as they were: each trial reads on from the
    // last one that ends before the byte's first bit in the block.
    std::vector<Step> steps;
    {
      Bits in(trial, block.start);
      Coefficients z;
      ReadBlock(in, luma, block.pred, z, {}, block.end, &steps);
    }
    const std::size_t last = std::min(trial.size(), (block.end + 7) / 8);
    for (std::size_t i = block.start / 8; i < last; ++i) {
      const std::uint8_t original = trial[i];
      if (original == 0xFF) continue;  // its stuffed zero would change the data's length
      // Only the byte's bits inside the block may change: the blocks beside it decode as read.
      const std::size_t lo = std::max(block.start, 8 * i) - 8 * i;
      const std::size_t hi = std::min(block.end, 8 * i + 8) - 8 * i;
      const int inside = (0xFF >> lo) & (0xFF << (8 - hi)) & 0xFF;
      Step from{block.start, 0};
      for (const Step& step : steps) {
        if (step.pos <= 8 * i + lo) from = step;
      }
      for (int value = 0; value < 0xFF; ++value) {
        if (value == original || ((value ^ original) & ~inside) != 0) continue;
        trial[i] = static_cast<std::uint8_t>(value);
        Bits in(trial, from.pos);
        Coefficients z = block.z;
        if (!ReadBlock(in, luma, block.pred, z, from, block.end) || in.position() != block.end ||
            z[0] != block.z[0]) {
          continue;
        }
        Samples mended = read;
        for (int k = 0; k < 64; ++k) z[k] -= block.z[k];
        AddTerms(z, luma.quant, basis, mended);
        least = std::min(least, EdgeJumps(Clamped(mended), p, it->by, it->bx));
      }
      trial[i] = original;
    }
    const float evidence = it->jumps / std::max(least, typical);
    if (evidence > result.evidence) {
      result.evidence = evidence;
      result.row = 8 * it->by * f.v_max / down;
    }
  }
  return result;
}

}  // namespace kz::enhance
