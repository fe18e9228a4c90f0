// Finding a block that one misread byte turned, by putting the byte right.
//
// The luma blocks are read with the position of each one's first and last bit, and transformed
// back to samples. A block whose data was misread and that the decoder got over by its own end
// shows terms at places the scene does not: its edges jump against its neighbours' samples far
// beyond what the slopes on either side predict, and less without the terms after some one (the
// misread symbol's). The blocks whose edges jump most, and that such a cut joins best, are
// candidates.
// For each, every byte of its data is given every other value in turn; a value under which the
// block still ends at the same bit with the same DC leaves every other block as it is, and the
// one whose edges then jump least is the best mend. A misread one is joined as well as its
// neighbours by the true byte.
//
// A byte misread may turn the block's DC too. Each later block's DC is read as a difference from
// the one before, so the offset then lasts: every later block of the plane (in data order) shows
// it, and the edges between them and the earlier ones step. A mend that turns the DC back turns
// all of them back, and is judged along that boundary as well as along the block's own edges: an
// intact block's DC turned makes a step there, which no chance join makes up for. In a small
// picture the blocks along whose later neighbours' edges the plane steps most are tried as well,
// whether or not their own edges jump.
//
// An intact block can hold a detail of its own (a highlight, a dot) that some byte takes away,
// joining it better. But that mend spends the block's bits on terms where the picture's blocks
// seldom hold them, while the true byte of a misread block puts back the picture's kind of
// terms: a best mend's join is weighed by how much likelier its terms are than those read, by
// the odds of each term's size at its position over the picture's own luma blocks.
#include "enhance/misread_block.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "enhance/scan_tables.h"

namespace kz::enhance {
namespace {

// The blocks whose edges jump most that are tried: a misread block lies among the first few in a
// smooth picture, further down where the scene has edges of its own (in larger pictures above
// all).
constexpr int kCandidates = 32;
// Each byte of a candidate's data costs 254 decodes of it: longer blocks (rare below quality 98)
// are left alone, so that made-up data cannot make the search slow.
constexpr std::size_t kMaxBlockBytes = 48;
// A block whose edges jump less than this many times the typical block's is not tried: no mend
// could join it more than that, a fraction of the strongest evidence over intact pictures (that
// the thresholds are fitted on), which only terms some dozens of nats likelier would make up.
constexpr float kMisreadWorthTrying = 4.0f;
// How much likelier (natural log of the odds) the best mend's terms must be than those read to
// count e times its join, in small pictures and in others: an intact block's best mend is hardly
// ever likelier at all, a misread one's mostly by several nats, and where by a dozen or more, a
// weaker join tells it. A larger picture holds more intact blocks that some mend makes likelier.
constexpr float kSmallNatsPerFold = 8.0f;
constexpr float kNatsPerFold = 16.0f;
// The byte values tried in a picture at most, its candidates in turn (most pictures take a
// fraction; noise-laden ones, whose every block is long and jumps, would take some times more).
constexpr std::size_t kTrialBudget = std::size_t{1} << 16;
// The blocks of a small picture tried for where an offset that lasts begins, beside the
// candidates, and the byte values tried among them at most (the block where one begins mostly
// comes first or second).
constexpr int kOffsetCandidates = 16;
constexpr std::size_t kOffsetTrialBudget = std::size_t{1} << 14;
// Fewer edge samples than two blocks' sides tell no offset, along either part of its boundary.
constexpr int kMinBoundarySamples = 16;
// How many times better some cut of a candidate's terms must join it to be tried.
constexpr float kCutJoins = 1.5f;
// A block judged along fewer edge samples than three of its sides hold (a corner's two) is not
// tried: so loosely held, some byte joins an intact block far better by chance.
constexpr int kMinEdgeSamples = 24;
// A typical block's jump below this (squared levels per edge sample) would make quantisation
// noise read as a mend in very flat pictures.
constexpr float kTypicalFloor = 1.0f;

constexpr std::array<std::uint8_t, 64> kNatural = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Bytes that follow the data in its buffer, so that reading the next 16 bits needs no check
// past the first.
constexpr std::size_t kPadding = 2;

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

bool ReadBlock(Bits& in, const scan::ScanComponent& sc, std::int32_t pred, Coefficients& z) {
  return ReadBlock(in, sc, pred, z, Step{}, SIZE_MAX, [](Step) { return AtStep::kReadOn; });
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

// Adds the samples of term k at `amount` (its value times its step).
void AddTerm(int k, float amount, const Basis& basis, Samples& s) {
  float* out = s.data();  // pointers: checked builds do not inline the arrays' accessors
  const float* image = basis.image[static_cast<std::size_t>(k)].data();
  for (int j = 0; j < 64; ++j) out[j] += amount * image[j];
}

// Adds the samples of the coefficients `change` from index `first` on times their steps (zeros
// skipped): a mend changes a few.
void AddTerms(const Coefficients& change, int first, const std::array<std::uint16_t, 64>& quant,
              const Basis& basis, Samples& s) {
  for (int k = first; k < 64; ++k) {
    if (change[k] != 0) AddTerm(k, static_cast<float>(change[k]) * quant[k], basis, s);
  }
}

Samples Clamped(Samples s) {
  for (float& v : s) v = std::clamp(v, 0.0f, 255.0f);
  return s;
}

// The log odds of each size of term at each zigzag position over the picture's blocks, a size's
// value bits included (each halves them).
class TermOdds {
 public:
  template <typename Blocks>
  explicit TermOdds(const Blocks& blocks) {
    constexpr int kSizes = 12;
    std::array<std::array<float, kSizes>, 64> count{};
    for (auto& c : count) c.fill(0.5f);  // a size never seen is unlikely, not impossible
    for (const auto& b : blocks) {
      for (int k = 1; k < 64; ++k) count[k][Size(b.z[k])] += 1.0f;
    }
    for (int k = 1; k < 64; ++k) {
      float total = 0;
      for (const float c : count[k]) total += c;
      for (int n = 0; n < kSizes; ++n) {
        log_odds_[k][n] = std::log(count[k][n] / total) - static_cast<float>(n) * 0.6931472f;
      }
    }
  }
  float Of(const Coefficients& z) const {
    float sum = 0;
    for (int k = 1; k < 64; ++k) sum += log_odds_[k][Size(z[k])];
    return sum;
  }

 private:
  static int Size(std::int32_t v) {
    return std::min(11, static_cast<int>(std::bit_width(static_cast<std::uint32_t>(std::abs(v)))));
  }
  std::array<std::array<float, 12>, 64> log_odds_{};
};

struct Block {
  std::size_t start = 0, end = 0;  // bits
  std::int32_t pred = 0;
  Coefficients z{};
};

// Reads a candidate block with one byte of its data changed. Past the byte the data is the
// block's own, so a decode that reaches a step the block as read took (the same bit, the same
// index) reads on as it did, and one that reaches a step from which an earlier trial broke down
// (or ended elsewhere) breaks down too: most trials read only the symbols the byte holds.
class MendReader {
 public:
  MendReader(const std::vector<std::uint8_t>& bytes, const scan::ScanComponent& sc,
             const Block& block)
      : sc_(sc),
        block_(block),
        index_as_read_(block.end - block.start + 1, -1),
        breaks_(block.end - block.start + 1, 0) {
    Bits in(bytes, block.start);
    Coefficients z;
    ReadBlock(in, sc, block.pred, z, Step{}, block.end, [this](Step s) {
      steps_.push_back(s);
      index_as_read_[s.pos - block_.start] = static_cast<std::int8_t>(s.k);
      return AtStep::kReadOn;
    });
  }

  // The last step the block as read took at or before bit `pos`.
  Step StepBefore(std::size_t pos) const {
    Step from{block_.start, 0};
    for (const Step& step : steps_) {
      if (step.pos <= pos) from = step;
    }
    return from;
  }

  // The block's coefficients from bytes, whose byte ending before bit `settled` changed, read on
  // from `from`; false unless they keep the rules and end where the block as read does.
  bool Read(const std::vector<std::uint8_t>& bytes, Step from, std::size_t settled,
            Coefficients& z) {
    visited_count_ = 0;
    bool as_read = false;
    Bits in(bytes, from.pos);
    z = block_.z;
    const bool read = ReadBlock(in, sc_, block_.pred, z, from, block_.end, [&](Step s) {
      if (s.pos < settled) return AtStep::kReadOn;
      const std::size_t at = s.pos - block_.start;
      if (index_as_read_[at] == s.k) {
        std::copy(block_.z.begin() + s.k, block_.z.end(), z.begin() + s.k);
        as_read = true;
        return AtStep::kDone;
      }
      if ((breaks_[at] >> s.k) & 1) return AtStep::kBreaks;
      visited_[visited_count_++] = s;
      return AtStep::kReadOn;
    });
    if (read && (as_read || in.position() == block_.end)) return true;
    for (std::size_t i = 0; i < visited_count_; ++i) {
      breaks_[visited_[i].pos - block_.start] |= std::uint64_t{1} << visited_[i].k;
    }
    return false;
  }

 private:
  const scan::ScanComponent& sc_;
  const Block& block_;
  std::vector<Step> steps_;                 // the block's as read
  std::vector<std::int8_t> index_as_read_;  // per bit of the block: the index of a step, or -1
  std::vector<std::uint64_t> breaks_;       // per bit: the indices from which a decode breaks
  std::array<Step, 64> visited_{};          // a block has at most 64 symbols
  std::size_t visited_count_ = 0;
};

// The luma plane as read, block by block, and which blocks were.
struct Plane {
  int blocks_across = 0, blocks_down = 0;  // the grid the scan holds
  int used_across = 0, used_down = 0;      // the blocks that hold picture samples
  int width = 0, height = 0;               // the picture's samples among them
  int rows_per_mcu = 1;                    // block rows per MCU row
  bool intervals = false;                  // restart markers end each offset with its interval
  std::vector<Block> blocks;               // in data order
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
    const auto clamped = [&s](std::uint8_t at) { return std::clamp(s[at], 0.0f, 255.0f); };
    const float limit = bound * static_cast<float>(n_);
    float sum = 0;
    for (int i = 0; i < n_; ++i) {
      const float e = 1.5f * clamped(inner_[i]) - 0.5f * clamped(inner2_[i]) + fixed_[i];
      sum += e * e;
      if (sum >= limit) return bound;
    }
    return sum / static_cast<float>(n_);
  }
  // The sum of the squared jumps where the later neighbours moved by `shift` with the block's DC.
  float ShiftedSum(const Samples& s, float shift) const {
    float sum = 0;
    for (int i = 0; i < n_; ++i) {
      const float e = 1.5f * std::clamp(s[inner_[i]], 0.0f, 255.0f) -
                      0.5f * std::clamp(s[inner2_[i]], 0.0f, 255.0f) + fixed_[i] -
                      (later_[i] ? shift : 0.0f);
      sum += e * e;
    }
    return sum;
  }
  int samples() const { return n_; }

 private:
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
  double Mean() const { return squares / n; }
  // Of the later side moved by `shift`.
  double Shifted(double shift) const { return (squares + shift * (2 * sum + n * shift)) / n; }
  // How many times less it jumps so (against `floor` where that jumps more).
  double Joins(double shift, double floor) const {
    return Mean() / std::max(Shifted(shift), floor);
  }
};

// The boundary in two parts: along the rest of the block's MCU row, and along the MCU row below
// up to the block. Where either is missing (the block begins or ends its row), the boundary is
// one row of MCUs, along which a scene's edge (a horizon) steps like an offset: not judged.
struct Staircase {
  Boundary rest, below;
  bool Judged() const { return rest.n >= kMinBoundarySamples && below.n >= kMinBoundarySamples; }
  double Joins(double shift, double floor) const {
    const Boundary both{rest.sum + below.sum, rest.squares + below.squares, rest.n + below.n};
    return both.Joins(shift, floor);
  }
};

Staircase StaircaseOf(const Plane& p, int by, int bx) {
  Staircase b;
  const int from = p.Order(by, bx);
  const int mcu_row = by / p.rows_per_mcu;
  const auto add = [&p](Boundary& part, int y, int x, int dy, int dx) {  // inner at (y, x)
    const double e = 1.5 * p.At(y, x) - 0.5 * p.At(y + dy, x + dx) +
                     0.5 * p.At(y - 2 * dy, x - 2 * dx) - 1.5 * p.At(y - dy, x - dx);
    part.sum += e;
    part.squares += e * e;
    ++part.n;
  };
  const int last_row = std::min(p.used_down - 1, by + 2 * p.rows_per_mcu);
  for (int ay = std::max(0, by - p.rows_per_mcu); ay <= last_row; ++ay) {
    Boundary& part = ay / p.rows_per_mcu == mcu_row ? b.rest : b.below;
    for (int ax = 0; ax < p.used_across; ++ax) {
      if (p.Order(ay, ax) <= from) continue;
      const int y0 = 8 * ay, x0 = 8 * ax;
      const int above = p.Order(ay - 1, ax), left = p.Order(ay, ax - 1);
      if (above >= 0 && above < from && y0 + 1 < p.height) {
        for (int i = 0; i < 8 && x0 + i < p.width; ++i) add(part, y0, x0 + i, 1, 0);
      }
      if (left >= 0 && left < from && x0 + 1 < p.width) {
        for (int i = 0; i < 8 && y0 + i < p.height; ++i) add(part, y0 + i, x0, 0, 1);
      }
    }
  }
  return b;
}

// The scan's data up to its first marker other than a restart marker, stuffed zeros removed
// (fill bytes before a stuffed 0xFF, a fault the walk reports, end it too).
struct ScanData {
  std::vector<std::uint8_t> bytes;    // kPadding zeros after the data
  std::vector<std::size_t> restarts;  // the bit at which each interval after the first begins
};

ScanData Unstuffed(const std::uint8_t* data, std::size_t length) {
  ScanData out;
  out.bytes.reserve(length + kPadding);
  for (std::size_t i = 0; i < length; ++i) {
    if (data[i] != 0xFF) {
      out.bytes.push_back(data[i]);
      continue;
    }
    if (i + 1 < length && data[i + 1] == 0) {
      out.bytes.push_back(0xFF);
      ++i;
      continue;
    }
    if (i + 1 < length && data[i + 1] >= 0xD0 && data[i + 1] <= 0xD7) {
      out.restarts.push_back(8 * out.bytes.size());
      ++i;
      continue;
    }
    break;
  }
  out.bytes.insert(out.bytes.end(), kPadding, 0);
  return out;
}

// The luma plane, its blocks read in data order up to the first block whose symbols break the
// rules (or an interval that the data does not hold); none where it would hold more than
// kMisreadMaxLumaBlocks.
Plane ReadLumaPlane(const scan::Frame& f, const ScanData& data) {
  const int mcu_w = 8 * f.h_max, mcu_h = 8 * f.v_max;
  const int mcus_across = (f.width + mcu_w - 1) / mcu_w;
  const int mcus_down = (f.height + mcu_h - 1) / mcu_h;
  const scan::ScanComponent& luma = f.scan[0];
  const int across = luma.h, down = luma.blocks / luma.h;
  Plane p;
  p.blocks_across = mcus_across * across;
  p.blocks_down = mcus_down * down;
  const std::size_t grid = static_cast<std::size_t>(p.blocks_across) * p.blocks_down;
  if (grid > kMisreadMaxLumaBlocks) return p;
  // A subsampled luma component's own samples fill fewer blocks than its MCUs hold.
  const int width = (f.width * across + f.h_max - 1) / f.h_max;
  const int height = (f.height * down + f.v_max - 1) / f.v_max;
  p.width = width;
  p.height = height;
  p.used_across = (width + 7) / 8;
  p.used_down = (height + 7) / 8;
  p.rows_per_mcu = down;
  p.intervals = f.restart_interval > 0;
  p.block.assign(grid, -1);
  Bits in(data.bytes, 0);
  std::array<std::int32_t, 4> pred{};
  std::size_t mcus = 0, interval = 0;
  for (int my = 0; my < mcus_down; ++my) {
    for (int mx = 0; mx < mcus_across; ++mx, ++mcus) {
      if (f.restart_interval > 0 && mcus > 0 && mcus % f.restart_interval == 0) {
        if (interval == data.restarts.size()) return p;
        in = Bits(data.bytes, data.restarts[interval++]);
        pred.fill(0);
      }
      for (int c = 0; c < f.scan_count; ++c) {
        for (int b = 0; b < f.scan[c].blocks; ++b) {
          Block block;
          block.start = in.position();
          block.pred = pred[c];
          if (!ReadBlock(in, f.scan[c], pred[c], block.z)) return p;
          block.end = in.position();
          pred[c] = block.z[0];
          if (c != 0) continue;
          const int by = my * down + b / across, bx = mx * across + b % across;
          p.block[static_cast<std::size_t>(by) * p.blocks_across + bx] =
              static_cast<int>(p.blocks.size());
          p.blocks.push_back(block);
        }
      }
    }
  }
  return p;
}

// Fills the plane's samples from its blocks.
void Transform(const scan::ScanComponent& sc, const Basis& basis, Plane& p) {
  p.samples.assign(static_cast<std::size_t>(p.blocks_across) * p.blocks_down * 64, 0.0f);
  for (int by = 0; by < p.blocks_down; ++by) {
    for (int bx = 0; bx < p.blocks_across; ++bx) {
      const int i = p.block[static_cast<std::size_t>(by) * p.blocks_across + bx];
      if (i < 0) continue;
      const Samples s =
          Clamped(Unclamped(p.blocks[static_cast<std::size_t>(i)].z, sc.quant, basis));
      for (int y = 0; y < 8; ++y) {
        std::copy_n(s.begin() + 8 * y, 8,
                    p.samples.begin() +
                        static_cast<std::ptrdiff_t>(
                            (static_cast<std::size_t>(8 * by + y) * 8 * p.blocks_across) + 8 * bx));
      }
    }
  }
}

// How little the block's edges jump with its terms cut after some one (or all of its AC terms
// cut): a misread block's terms from the misread symbol on are the data's, not the scene's, and
// without them it joins its neighbours better.
float BestCutJumps(const Coefficients& z, const scan::ScanComponent& sc, const Basis& basis,
                   const Edges& edges) {
  Coefficients kept{};
  kept[0] = z[0];
  Samples cut = Unclamped(kept, sc.quant, basis);
  float least = edges.Jumps(cut);
  for (int k = 1; k < 64; ++k) {
    if (z[k] == 0) continue;
    AddTerm(k, static_cast<float>(z[k]) * sc.quant[k], basis, cut);
    least = std::min(least, edges.Jumps(cut, least));
  }
  return least;
}

// A block worth trying: how much its edges jump, the plane's typical block's, and how many times
// less they jump with its best cut (against the typical block where that jumps more).
struct Candidate {
  float jumps = 0;
  float typical = 0;
  float promise = 0;
  int by = 0, bx = 0;
};

// The whole blocks of the plane above judged_block_rows that can be judged, with how much their
// edges jump and the plane's typical block's (none in a plane of fewer than two).
std::vector<Candidate> Judgeable(const Plane& p, int judged_block_rows) {
  std::vector<Candidate> scored;
  // A block the picture's edge cuts has too few samples of the scene at its edges to judge.
  for (int by = 0; by < std::min(p.height / 8, judged_block_rows); ++by) {
    for (int bx = 0; bx < p.width / 8; ++bx) {
      if (!p.Read(by, bx)) continue;
      const Edges edges(p, by, bx);
      if (edges.samples() < kMinEdgeSamples) continue;
      scored.push_back({edges.Jumps(p.SamplesAt(by, bx)), 0, 0, by, bx});
    }
  }
  if (scored.size() < 2) return {};
  std::vector<float> jumps;
  for (const Candidate& s : scored) jumps.push_back(s.jumps);
  const auto mid = jumps.begin() + static_cast<std::ptrdiff_t>(jumps.size() / 2);
  std::nth_element(jumps.begin(), mid, jumps.end());
  const float typical = std::max(kTypicalFloor, *mid);
  for (Candidate& s : scored) s.typical = typical;
  return scored;
}

// The kCandidates blocks that promise most, of those whose edges jump more than
// kMisreadWorthTrying times the typical block's and that some cut joins kCutJoins times better.
// The cut ranks them: a block of the scene that jumps much often still does without its last
// terms, and a misread one that jumps less than the scene's edges does not.
std::vector<Candidate> Candidates(std::vector<Candidate> scored, const Plane& p,
                                  const scan::ScanComponent& sc, const Basis& basis) {
  if (scored.empty()) return {};
  const float typical = scored.front().typical;
  std::erase_if(scored,
                [typical](const Candidate& s) { return s.jumps <= kMisreadWorthTrying * typical; });
  // A block's promise is at most its jumps over the typical block's: taken in the order of their
  // jumps, the blocks after one that jumps less than the kCandidates-th promise so far cannot
  // enter, and their cuts are not tried.
  std::sort(scored.begin(), scored.end(),
            [](const Candidate& a, const Candidate& b) { return a.jumps > b.jumps; });
  const auto by_promise = [](const Candidate& a, const Candidate& b) {
    return a.promise > b.promise;
  };
  std::vector<Candidate> top;  // a heap whose first holds the least promise among them
  for (Candidate& s : scored) {
    if (top.size() == kCandidates && s.jumps / typical <= top.front().promise) break;
    const float cut = BestCutJumps(p.BlockAt(s.by, s.bx).z, sc, basis, Edges(p, s.by, s.bx));
    if (cut * kCutJoins > s.jumps) continue;
    s.promise = s.jumps / std::max(cut, typical);
    if (top.size() == kCandidates) {
      if (s.promise <= top.front().promise) continue;
      std::pop_heap(top.begin(), top.end(), by_promise);
      top.pop_back();
    }
    top.push_back(s);
    std::push_heap(top.begin(), top.end(), by_promise);
  }
  std::sort_heap(top.begin(), top.end(), by_promise);
  return top;
}

// The kOffsetCandidates blocks, other than those `tried`, along whose later neighbours' edges the
// plane steps most for where an offset could begin: by how many times less those edges would
// jump with the best shift of all later blocks.
std::vector<Candidate> OffsetCandidates(std::vector<Candidate> scored, const Plane& p,
                                        const std::vector<Candidate>& tried) {
  if (p.intervals) return {};
  std::erase_if(scored, [&tried](const Candidate& s) {
    return std::any_of(tried.begin(), tried.end(),
                       [&s](const Candidate& t) { return t.by == s.by && t.bx == s.bx; });
  });
  for (Candidate& s : scored) {
    const Staircase b = StaircaseOf(p, s.by, s.bx);
    if (!b.Judged()) continue;
    // With the best shift of every later block.
    const double shift = -(b.rest.sum + b.below.sum) / (b.rest.n + b.below.n);
    s.promise = static_cast<float>(b.Joins(shift, s.typical));
  }
  const auto most =
      scored.begin() + std::min<std::ptrdiff_t>(kOffsetCandidates, std::ssize(scored));
  std::partial_sort(scored.begin(), most, scored.end(),
                    [](const Candidate& a, const Candidate& b) { return a.promise > b.promise; });
  scored.erase(most, scored.end());
  return scored;
}

// How many times less the candidate's edges jump with its best mend than as read (against the
// typical block where that jumps more), e times more for each nats_per_fold its terms are likelier
// than those read (less where they are less likely; their odds are bounded, so this is finite);
// 0 where its trials would exceed what is left of the budget (which then ends). A mend that turns
// the DC counts as many times more as the boundary of the offset it ends joins better. trial
// holds the data, and is left as it was.
struct Judgement {
  float evidence = 0;
  bool turns_dc = false;  // the best mend ends an offset, which shows from the MCU row's top
};
Judgement Judge(const Candidate& it, const Plane& p, const scan::ScanComponent& sc,
                const Basis& basis, const TermOdds& odds, float nats_per_fold,
                std::vector<std::uint8_t>& trial, std::size_t& budget) {
  const Block& block = p.BlockAt(it.by, it.bx);
  if (block.end - block.start > 8 * kMaxBlockBytes) return {};
  const Edges edges(p, it.by, it.bx);
  // A candidate is tried in full or not at all (and none after it): part of its mends could
  // make a best of them that the rest would have outdone.
  const std::size_t trials = 255 * ((block.end + 7) / 8 - block.start / 8);
  if (trials > budget) {
    budget = 0;
    return {};
  }
  budget -= trials;
  float least = it.jumps;
  Coefficients best = block.z;
  // Mends that turn the DC: the best one's join, both parts, and its terms.
  const Staircase boundary = p.intervals ? Staircase{} : StaircaseOf(p, it.by, it.bx);
  const bool offsets = boundary.Judged();
  float offset_joins = 0;
  Coefficients offset_best = block.z;
  // A mend changes a few terms: its samples are those read plus theirs.
  const Samples read = Unclamped(block.z, sc.quant, basis);
  // A byte changed leaves the symbols before it as they were: each trial reads on from the
  // last one that ends before the byte's first bit in the block.
  MendReader reader(trial, sc, block);
  const std::size_t last = std::min(trial.size() - kPadding, (block.end + 7) / 8);
  for (std::size_t i = block.start / 8; i < last; ++i) {
    const std::uint8_t original = trial[i];
    if (original == 0xFF) continue;  // its stuffed zero would change the data's length
    // Only the byte's bits inside the block may change: the blocks beside it decode as read.
    const std::size_t lo = std::max(block.start, 8 * i) - 8 * i;
    const std::size_t hi = std::min(block.end, 8 * i + 8) - 8 * i;
    const int inside = (0xFF >> lo) & (0xFF << (8 - hi)) & 0xFF;
    const Step from = reader.StepBefore(8 * i + lo);
    for (int value = 0; value < 0xFF; ++value) {
      if (value == original || ((value ^ original) & ~inside) != 0) continue;
      trial[i] = static_cast<std::uint8_t>(value);
      Coefficients z;
      if (!reader.Read(trial, from, 8 * i + hi, z) || (z[0] != block.z[0] && !offsets)) continue;
      Coefficients change;
      for (int k = 0; k < 64; ++k) change[k] = z[k] - block.z[k];
      Samples mended = read;
      AddTerms(change, from.k, sc.quant, basis, mended);
      if (change[0] != 0) {
        // Its DC term's samples are its step over 8: every later block moves by as much.
        const float shift = static_cast<float>(change[0] * sc.quant[0]) / 8.0f;
        const float own = edges.ShiftedSum(mended, shift) / static_cast<float>(edges.samples());
        const float joins = it.jumps / std::max(own, it.typical) *
                            static_cast<float>(boundary.Joins(shift, it.typical));
        if (joins > offset_joins) {
          offset_joins = joins;
          offset_best = z;
        }
        continue;
      }
      const float jumps = edges.Jumps(mended, least);
      if (jumps < least) {
        least = jumps;
        best = z;
      }
    }
    trial[i] = original;
  }
  const float as_read = odds.Of(block.z);
  const float kept =
      it.jumps / std::max(least, it.typical) * std::exp((odds.Of(best) - as_read) / nats_per_fold);
  const float turned = offset_joins * std::exp((odds.Of(offset_best) - as_read) / nats_per_fold);
  return {std::max(kept, turned), turned > kept};
}

}  // namespace

MisreadBlock FindMisreadBlock(const std::uint8_t* data, std::size_t length, PictureKind kind,
                              int judged_rows) noexcept {
  MisreadBlock result;
  // The tables take some 50 KB: not for the stack of whatever thread calls.
  const std::unique_ptr<scan::Frame> frame(new (std::nothrow) scan::Frame);
  if (frame == nullptr || data == nullptr) return result;
  const scan::Frame& f = *frame;
  const std::size_t start = scan::ReadHeaders(data, length, *frame);
  if (start == 0) return result;
  const ScanData scan_data = Unstuffed(data + start, length - start);
  // Chroma is not judged: in a plane as smooth as chroma mostly is, a colour edge's block jumps
  // like a misread one, and some byte joins it better with likelier terms.
  Plane luma = ReadLumaPlane(f, scan_data);
  if (luma.blocks.empty()) return result;
  const scan::ScanComponent& sc = f.scan[0];
  const Basis basis;
  Transform(sc, basis, luma);
  const TermOdds odds(luma.blocks);
  std::vector<std::uint8_t> trial = scan_data.bytes;
  const float nats_per_fold = kind == PictureKind::kSmall ? kSmallNatsPerFold : kNatsPerFold;
  // The plane's block rows that lie wholly above judged_rows, less the one above them, whose
  // lower edge would be judged against the rows below.
  const std::int64_t plane_rows =
      std::int64_t{std::max(judged_rows, 0)} * luma.rows_per_mcu / f.v_max;
  const auto judged_block_rows = static_cast<int>(
      std::min<std::int64_t>(luma.blocks_down, std::max<std::int64_t>(0, plane_rows / 8 - 1)));
  const std::vector<Candidate> judgeable = Judgeable(luma, judged_block_rows);
  const std::vector<Candidate> candidates = Candidates(judgeable, luma, sc, basis);
  const auto judge = [&](const std::vector<Candidate>& blocks, std::size_t budget) {
    for (const Candidate& candidate : blocks) {
      const Judgement j = Judge(candidate, luma, sc, basis, odds, nats_per_fold, trial, budget);
      if (j.evidence > result.evidence) {
        result.evidence = j.evidence;
        // The later blocks of the block's MCU row begin at its top.
        const int block_row =
            j.turns_dc ? candidate.by / luma.rows_per_mcu * luma.rows_per_mcu : candidate.by;
        result.row = 8 * block_row * f.v_max / luma.rows_per_mcu;
      }
      if (budget == 0) break;
    }
  };
  judge(candidates, kTrialBudget);
  if (kind == PictureKind::kSmall) {
    judge(OffsetCandidates(judgeable, luma, candidates), kOffsetTrialBudget);
  }
  return result;
}

}  // namespace kz::enhance
