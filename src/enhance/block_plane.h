// One component's plane as the misread search reads it from the scan's symbols (luma, or a
// chroma one): each block with the bits it spans and its terms, the samples they give, and how
// the blocks join along their edges.
// Internal to the search (misread_block.cc), which tries other values of a block's bytes.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "enhance/scan_tables.h"

namespace kz::enhance::misread {

// Fewer edge samples than two blocks' sides tell no offset, along either part of its boundary.
inline constexpr int kMinBoundarySamples = 16;

// Each zigzag index's place in the block, row by row.
inline constexpr std::array<std::uint8_t, 64> kNatural = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Bytes that follow the data in its buffer, so that reading the next 16 bits needs no check
// past the first.
inline constexpr std::size_t kPadding = 2;

// Bits of the entropy-coded data with stuffed zeros removed (kPadding zeros after it in the
// vector); zeros past its end.
class Bits {
 public:
  Bits(const std::vector<std::uint8_t>& data, std::size_t bit)
      : data_(data.data()), size_(data.size() - kPadding), pos_(bit) {}

  // The next 16 bits, most significant first.
  std::uint32_t Peek() const {
    const std::size_t byte = pos_ >> 3;
    if (byte >= size_) return 0;
    const std::uint8_t* d = data_ + byte;
    const std::uint32_t w = (std::uint32_t{d[0]} << 16) | (std::uint32_t{d[1]} << 8) | d[2];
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
  bool past_end() const { return pos_ > 8 * size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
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

// What a block's decode does at the step before a symbol: read on, or stop there, having read
// all it needs (z filled by whoever said so) or knowing that it breaks.
enum class AtStep { kReadOn, kDone, kBreaks };

// A block's coefficients, read on from step `from` (z holds those before it), its DC predicted
// from pred; false where the symbols break the rules of sequential coding (as the scan walk
// judges them) or run past the bit `stop`. `at` is told each step before a symbol.
template <typename At>
bool ReadBlock(Bits& in, const scan::ScanComponent& sc, std::int32_t pred, Coefficients& z,
               Step from, std::size_t stop, At&& at) {
  std::fill(z.begin() + from.k, z.end(), 0);
  int k = from.k;
  // True to go on reading.
  const auto told = [&](bool& result) {
    const AtStep next = at(Step{in.position(), k});
    result = next == AtStep::kDone;
    return next == AtStep::kReadOn;
  };
  bool result = false;
  if (k == 0) {
    if (!told(result)) return result;
    const int s = in.Decode(*sc.dc);
    if (s < 0 || s > 11) return false;
    z[0] = pred + (s > 0 ? scan::Extend(in.Get(s), s) : 0);
    if (std::abs(z[0]) > sc.dc_limit) return false;
    k = 1;
  }
  while (k < 64) {
    if (in.position() > stop) return false;
    if (!told(result)) return result;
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

bool ReadBlock(Bits& in, const scan::ScanComponent& sc, std::int32_t pred, Coefficients& z);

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
                  const Basis& basis);

// Adds the samples of term k at `amount` (its value times its step).
inline void AddTerm(int k, float amount, const Basis& basis, Samples& s) {
  float* out = s.data();  // pointers: checked builds do not inline the arrays' accessors
  const float* image = basis.image[static_cast<std::size_t>(k)].data();
  for (int j = 0; j < 64; ++j) out[j] += amount * image[j];
}

// Adds the samples of the coefficients `change` from index `first` on times their steps (zeros
// skipped): a mend changes a few.
inline void AddTerms(const Coefficients& change, int first,
                     const std::array<std::uint16_t, 64>& quant, const Basis& basis, Samples& s) {
  for (int k = first; k < 64; ++k) {
    if (change[k] != 0) AddTerm(k, static_cast<float>(change[k]) * quant[k], basis, s);
  }
}

inline Samples Clamped(Samples s) {
  for (float& v : s) v = std::clamp(v, 0.0f, 255.0f);
  return s;
}

struct Block {
  std::size_t start = 0, end = 0;  // bits
  std::int32_t pred = 0;
  Coefficients z{};
};

// A block of any component, in the scan's data order: where it begins and its DC's prediction.
struct Unit {
  std::size_t start = 0;
  std::int32_t pred = 0;
  int component = 0;
};

// How many AC terms of each size (bits, up to 11) some blocks hold at each zigzag index.
struct TermCounts {
  static constexpr int kSizes = 12;
  static int Size(std::int32_t v) {
    return std::min(kSizes - 1,
                    static_cast<int>(std::bit_width(static_cast<std::uint32_t>(std::abs(v)))));
  }
  void Add(const Coefficients& z) {
    for (int k = 1; k < 64; ++k) count[k][Size(z[k])] += 1.0f;
  }
  void Add(const TermCounts& other) {
    for (int k = 1; k < 64; ++k) {
      for (int n = 0; n < kSizes; ++n) count[k][n] += other.count[k][n];
    }
  }
  std::array<std::array<float, kSizes>, 64> count{};
};

// A component's plane as read, block by block, and which blocks were.
struct Plane {
  int component = 0;                       // in the scan
  int blocks_across = 0, blocks_down = 0;  // the grid the scan holds
  int used_across = 0, used_down = 0;      // the blocks that hold picture samples
  int width = 0, height = 0;               // the picture's samples among them
  int rows_per_mcu = 1;                    // block rows per MCU row
  int columns_per_mcu = 1;                 // block columns per MCU
  bool intervals = false;                  // restart markers end each offset with its interval
  std::vector<Block> blocks;               // in data order
  std::vector<int> unit_of;                // per block: its place among the scan's units
  TermCounts terms;                        // its blocks' terms
  std::vector<int> block;                  // per place in the grid: index into blocks, or -1
  std::vector<float> samples;              // (8 * blocks_down) rows of 8 * blocks_across

  float At(int y, int x) const {
    return samples[static_cast<std::size_t>(y) * 8 * blocks_across + x];
  }
  Samples SamplesAt(int by, int bx) const {
    Samples s;
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) s[y * 8 + x] = At(8 * by + y, 8 * bx + x);
    }
    return s;
  }
  const Block& BlockAt(int by, int bx) const {
    return blocks[static_cast<std::size_t>(
        block[static_cast<std::size_t>(by) * blocks_across + bx])];
  }
  bool Read(int by, int bx) const {
    return by >= 0 && bx >= 0 && by < used_down && bx < used_across &&
           block[static_cast<std::size_t>(by) * blocks_across + bx] >= 0;
  }
  // The place of block (by, bx) in data order, or -1 where it was not read.
  int Order(int by, int bx) const {
    return Read(by, bx) ? block[static_cast<std::size_t>(by) * blocks_across + bx] : -1;
  }
};

// The edges of block (by, bx) against the neighbours read: the mean squared jump across them of
// a block's samples, beyond what the slopes on either side predict, where all four samples lie
// in the picture (past its edge a block holds the encoder's padding, not the scene). The
// neighbours' part is fixed, so that each mend costs only its own samples' part.
class Edges {
 public:
  Edges(const Plane& p, int by, int bx) {
    const int y0 = 8 * by, x0 = 8 * bx;
    // jump = (inner - outer) - ((outer - outer2) + (inner2 - inner)) / 2
    // The neighbours below and to the right come later in data order.
    const auto add = [this](float outer2, float outer, int inner, int inner2, bool later = false) {
      fixed_[n_] = 0.5f * outer2 - 1.5f * outer;
      inner_[n_] = static_cast<std::uint8_t>(inner);
      inner2_[n_] = static_cast<std::uint8_t>(inner2);
      later_[n_] = later;
      ++n_;
    };
    const auto in = [&p](int y, int x) { return y < p.height && x < p.width; };
    for (int i = 0; i < 8; ++i) {
      if (p.Read(by - 1, bx) && in(y0 + 1, x0 + i)) {
        add(p.At(y0 - 2, x0 + i), p.At(y0 - 1, x0 + i), i, 8 + i);
      }
      if (p.Read(by + 1, bx) && in(y0 + 9, x0 + i)) {
        add(p.At(y0 + 9, x0 + i), p.At(y0 + 8, x0 + i), 56 + i, 48 + i, true);
      }
      if (p.Read(by, bx - 1) && in(y0 + i, x0 + 1)) {
        add(p.At(y0 + i, x0 - 2), p.At(y0 + i, x0 - 1), i * 8, i * 8 + 1);
      }
      if (p.Read(by, bx + 1) && in(y0 + i, x0 + 9)) {
        add(p.At(y0 + i, x0 + 9), p.At(y0 + i, x0 + 8), i * 8 + 7, i * 8 + 6, true);
      }
    }
  }
  // Of samples before an 8-bit decoder clamps them; where that reaches `bound`, some value at
  // least as large (most mends tried join worse than the best so far, and show it early).
  float Jumps(const Samples& s, float bound = std::numeric_limits<float>::infinity()) const {
    if (n_ == 0) return 0.0f;
    const float limit = bound * static_cast<float>(n_);
    float sum = 0;
    for (int i = 0; i < n_; ++i) {
      const float e = Jump(s, i);
      sum += e * e;
      if (sum >= limit) return bound;
    }
    return sum / static_cast<float>(n_);
  }
  // The sum of the squared jumps where the later neighbours moved by `shift` with the block's DC.
  float ShiftedSum(const Samples& s, float shift) const {
    float sum = 0;
    for (int i = 0; i < n_; ++i) {
      const float e = Jump(s, i) - (later_[i] ? shift : 0.0f);
      sum += e * e;
    }
    return sum;
  }
  int samples() const { return n_; }

 private:
  float Jump(const Samples& s, int i) const {
    return 1.5f * std::clamp(s[inner_[i]], 0.0f, 255.0f) -
           0.5f * std::clamp(s[inner2_[i]], 0.0f, 255.0f) + fixed_[i];
  }

  std::array<float, 32> fixed_{};
  std::array<std::uint8_t, 32> inner_{}, inner2_{};
  std::array<bool, 32> later_{};
  int n_ = 0;
};

// The jumps across the edges between the blocks after (by, bx) in data order and those before it
// (its own edges aside), the later block's side inner: where an offset begins at (by, bx), every
// later block shows it, and this is where it steps. Only the MCU rows around the block hold such
// edges (a later block's neighbours above and to the left, the only ones that can come earlier).
struct Boundary {
  double sum = 0, squares = 0;
  int n = 0;
  void Add(double jump) {
    sum += jump;
    squares += jump * jump;
    ++n;
  }
  void Add(const Boundary& other) {
    sum += other.sum;
    squares += other.squares;
    n += other.n;
  }
  double Mean() const { return squares / n; }
  // Of the later side moved by `shift`.
  double Shifted(double shift) const { return (squares + shift * (2 * sum + n * shift)) / n; }
  // How many times less it jumps so (against `floor` where that jumps more).
  double Joins(double shift, double floor) const {
    return Mean() / std::max(Shifted(shift), floor);
  }
  // The shift under which it jumps least.
  double BestShift() const { return -sum / n; }
};

// The boundary in two parts: along the rest of the block's MCU row, and along the MCU row below
// up to the block. Where either is missing (the block begins or ends its row), the boundary is
// one row of MCUs, along which a scene's edge (a horizon) steps like an offset: not judged.
struct Staircase {
  Boundary rest, below;
  bool Judged() const { return rest.n >= kMinBoundarySamples && below.n >= kMinBoundarySamples; }
  Boundary Both() const {
    Boundary both = rest;
    both.Add(below);
    return both;
  }
};

Staircase StaircaseOf(const Plane& p, int by, int bx);

// Every block's staircase at once, where the plane holds one block per MCU (so that data order
// is the grid's, row by row): the rest of its row is the top edges of the blocks after it, the
// row below up to it the top edges of those before it there. Indexed as Plane::block; empty for
// any other plane.
std::vector<Staircase> GridStaircases(const Plane& p);

// The scan's data up to its first marker other than a restart marker, stuffed zeros removed
// (fill bytes before a stuffed 0xFF, a fault the walk reports, end it too).
struct ScanData {
  std::vector<std::uint8_t> bytes;    // kPadding zeros after the data
  std::vector<std::size_t> restarts;  // the bit at which each interval after the first begins
};

ScanData Unstuffed(const std::uint8_t* data, std::size_t length);

// Every component's plane of the scan, and every block of them in data order.
struct ScanPlanes {
  std::vector<Plane> planes;  // per component of the scan
  std::vector<Unit> units;
};

// The planes, their blocks read in data order up to the first block whose symbols break the rules
// (or an interval that the data does not hold); none where the luma plane would hold more than
// kMisreadMaxLumaBlocks.
ScanPlanes ReadPlanes(const scan::Frame& f, const ScanData& data);

// Fills the plane's samples from its blocks.
void Transform(const scan::ScanComponent& sc, const Basis& basis, Plane& p);

}  // namespace kz::enhance::misread
