// A misread byte can set the entropy decoder a few symbols off and let it fall back in step
// without a warning: libjpeg takes whatever the bits say, even what no encoder writes. This walker
// decodes the symbols of a single-scan Huffman file (no coefficients are kept, no transform runs)
// and stops at the first that breaks the rules of sequential coding for 8-bit samples:
// - an undefined code, or data that ends (a marker) before the last MCU;
// - a run of zeros that carries the coefficient index past 63 (libjpeg writes into position 63);
// - run/size symbols (1..14, 0), which sequential coding leaves undefined (libjpeg ends the
//   block);
// - a run of 16 zeros (15, 0) that no nonzero coefficient follows in its block: an encoder writes
//   end-of-block there;
// - a DC difference category above 11 or an AC category above 10;
// - a coefficient, dequantised, beyond what any block of 8-bit samples can give (the DC after
//   prediction too, which a lasting misread offset pushes out of range), or a block whose AC
//   terms carry more energy than samples of its mean can (see PossibleEnergy);
// - bytes left over before a restart marker, or a marker other than the next restart marker;
// - a stuffed 0xFF preceded by fill bytes (0xFF 0xFF 0x00), which libjpeg reads as one 0xFF.
// With restart markers, a fault found at a marker lies somewhere in the interval it closes, so
// the interval's first MCU is named. Padding bits that are not all ones before a marker are only
// a hint (odd_end): an encoder that pads otherwise must not make its every picture damaged. Every
// intact picture at hand (several encoders, qualities 1 to 100, every sampling, restart markers,
// optimised tables) walks clean.
#include "enhance/scan_syntax.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>

#include "enhance/scan_tables.h"

namespace kz::enhance {
namespace {

using scan::Extend;
using scan::Frame;
using scan::Huffman;
using scan::kEnergyFloor;
using scan::kEnergySlack;
using scan::kLookBits;
using scan::ReadHeaders;
using scan::ScanComponent;

// The next bits of the data, most significant first: kept apart from the byte source so that
// the walk holds them in registers.
struct Window {
  std::uint64_t acc = 0;
  int bits = 0;  // valid bits at the top of acc
};

std::uint32_t Peek(const Window& w, int n) {
  return static_cast<std::uint32_t>(w.acc >> (64 - n));
}

void Skip(Window& w, int n) {
  w.acc <<= n;
  w.bits -= n;
}

std::int32_t Get(Window& w, int n) {
  const std::uint32_t v = Peek(w, n);
  Skip(w, n);
  return static_cast<std::int32_t>(v);
}

// The entropy-coded bytes, stuffed zeros removed. Past a marker or the end of the data it
// supplies zeros, as libjpeg does, and notes how many.
class ByteSource {
 public:
  ByteSource(const std::uint8_t* p, const std::uint8_t* end) : p_(p), end_(end) {}

  // At least 32 bits ahead after this (zeros past the data).
  void Fill(Window& w) {
    if (w.bits < 32) w = Refill(w);
  }

  // Some bit read so far was made up past the end of the data.
  bool Overrun(const Window& w) const { return w.bits < phantom_; }
  bool OddStuffing() const { return odd_stuffing_; }

  // Whether the data ends here as an encoder ends it before a marker: the partial byte's rest
  // padded with ones, then the marker at once. Sets *marker to its code (-1 at the end of data)
  // and starts afresh after it.
  bool AtCleanEnd(Window& w, int* marker, bool* odd_padding) {
    const int real = w.bits - phantom_;
    if (real < 0) return false;
    // Judged before any bytes left over, so that the caller can tell the scan's own data running
    // on from bytes appended after a clean end.
    const int pad = real % 8;
    *odd_padding = pad > 0 && Peek(w, pad) != (1u << pad) - 1;
    if (real >= 8) return false;
    // Whatever is not yet in the window must begin with the marker.
    const std::uint8_t* q = p_;
    if (q < end_ && *q != 0xFF) return false;
    while (q < end_ && *q == 0xFF) ++q;
    *marker = -1;
    if (q < end_) {
      if (*q == 0) return false;
      *marker = *q;
      p_ = q + 1;
    }
    w = Window{};
    phantom_ = 0;
    stopped_ = false;
    return true;
  }

 private:
  [[gnu::noinline]] Window Refill(Window w) {
    // Most of the data has no 0xFF: eight bytes at a time, as many whole bytes as fit.
    if (!stopped_ && end_ - p_ >= 8) {
      std::uint64_t v = 0;
      for (int i = 0; i < 8; ++i) v = (v << 8) | p_[i];
      const std::uint64_t x = ~v;
      if (((x - 0x0101010101010101u) & ~x & 0x8080808080808080u) == 0) {
        const int n = (64 - w.bits) >> 3;
        const int rest = 64 - w.bits - 8 * n;
        w.acc |= (v >> w.bits) & ~((std::uint64_t{1} << rest) - 1);
        w.bits += 8 * n;
        p_ += n;
        return w;
      }
    }
    while (w.bits <= 56) {
      if (stopped_) {
        phantom_ += 64 - w.bits;
        w.bits = 64;
        return w;
      }
      if (p_ >= end_) {
        stopped_ = true;
        continue;
      }
      std::uint8_t b = *p_;
      if (b == 0xFF) {
        const std::uint8_t* q = p_ + 1;
        while (q < end_ && *q == 0xFF) ++q;
        if (q >= end_ || *q != 0) {
          stopped_ = true;  // a marker (p_ stays on its first 0xFF) or the end of the data
          continue;
        }
        if (q != p_ + 1) odd_stuffing_ = true;
        p_ = q;
      }
      w.acc |= static_cast<std::uint64_t>(b) << (56 - w.bits);
      w.bits += 8;
      ++p_;
    }
    return w;
  }

  const std::uint8_t* p_;
  const std::uint8_t* end_;
  int phantom_ = 0;  // zeros made up past the data at the bottom of the window
  bool stopped_ = false;
  bool odd_stuffing_ = false;
};

// The next symbol, or -1 for a code the table does not hold. Needs 16 bits ahead.
[[gnu::always_inline]] inline int Decode(Window& w, const Huffman& h) {
  const int e = scan::Lookup(h, Peek(w, 16));
  if (e < 0) return -1;
  Skip(w, e >> 8);
  return e & 0xFF;
}

// Samples in [-128, 127] with mean m vary by at most (127 - m)(m + 128) (the Bhatia-Davis
// bound), and the transform keeps energy, so a block's AC coefficients carry at most 64 times
// that: a block near black or white has little room for texture, which a misread DC offset
// leaves it. Quantisation moves the AC norm by at most half the step table's and the mean by half
// a DC step; the slack covers encoders' rounding transforms.
bool PossibleEnergy(const ScanComponent& sc, std::int32_t dc, std::int64_t energy) {
  if (energy <= sc.energy_always_possible) return true;
  const float mean = static_cast<float>(dc) * sc.quant[0] / 8.0f;
  const float half_step = static_cast<float>(sc.quant[0]) / 16.0f;
  const float m = std::clamp(-0.5f, mean - half_step, mean + half_step);
  const float spread = std::max(0.0f, (127.0f - m) * (m + 128.0f));
  const float bound = kEnergySlack * 8.0f * std::sqrt(spread) + sc.half_step_norm + kEnergyFloor;
  return static_cast<float>(energy) <= bound * bound;
}

// The two largest AC magnitudes per zigzag position, and where the largest is.
struct Extremes {
  std::array<std::int32_t, 64> first{}, second{};
  std::array<int, 64> first_row{};
  int row = 0;  // of the block being walked

  // A magnitude above second[k].
  void Note(int k, std::int32_t m) {
    if (m > first[k]) {
      second[k] = first[k];
      first[k] = m;
      first_row[k] = row;
    } else {
      second[k] = m;
    }
  }

  // Into result's outliers; quant: the component's steps in zigzag order.
  void Report(const std::array<std::uint16_t, 64>& quant, ScanSyntax& result) const {
    result.outlier_count = 0;
    for (int k = 1; k < 64; ++k) {
      if (first[k] < kOutlierFloor || first[k] * quant[k] < kOutlierAmplitudeFloor) continue;
      result.outliers[static_cast<std::size_t>(result.outlier_count++)] = {
          k, static_cast<float>(first[k]) / static_cast<float>(std::max(second[k], 1)),
          first_row[k]};
    }
  }
};

// One block's symbols; pred is the component's DC predictor. With kTrack its AC magnitudes go
// into *extremes.
template <bool kTrack>
[[gnu::always_inline]] inline ScanFault WalkBlock(ByteSource& in, Window& w,
                                                  const ScanComponent& sc, std::int32_t& pred,
                                                  Extremes* extremes) {
  in.Fill(w);
  const int s = Decode(w, *sc.dc);
  if (s < 0) return ScanFault::kBadCode;
  if (s > 11) return ScanFault::kCategory;
  if (s > 0) pred += Extend(Get(w, s), s);
  if (std::abs(pred) > sc.dc_limit) return ScanFault::kImpossibleDc;
  bool run_of_16 = false;   // the last symbol was a run of 16 zeros
  std::int64_t energy = 0;  // of the dequantised AC coefficients
  int k = 1;
  for (; k < 64;) {
    in.Fill(w);
    const std::int32_t e = sc.ac->fast[Peek(w, kLookBits)];
    int run_size = 0;
    std::int32_t v = 0;
    if (e != 0) {
      Skip(w, e & 31);
      run_size = (e >> 5) & 0xFF;
      v = e >> 16;
    } else {
      run_size = Decode(w, *sc.ac);
      if (run_size < 0) return ScanFault::kBadCode;
      const int size = run_size & 15;
      if (size > 10) return ScanFault::kCategory;
      if (size > 0) v = Extend(Get(w, size), size);
    }
    const int r = run_size >> 4;
    if ((run_size & 15) == 0) {
      if (r == 0) break;
      if (r != 15) return ScanFault::kUndefinedRun;
      k += 16;
      if (k > 64) return ScanFault::kRunPast63;
      run_of_16 = true;
      continue;
    }
    k += r;
    if (k > 63) return ScanFault::kRunPast63;
    if (std::abs(v) > sc.ac_limit[k]) return ScanFault::kImpossibleCoefficient;
    if constexpr (kTrack) {
      const std::int32_t m = std::abs(v);
      if (m > extremes->second[k]) extremes->Note(k, m);
    }
    const std::int64_t dequantised = std::int64_t{v} * sc.quant[k];
    energy += dequantised * dequantised;
    run_of_16 = false;
    ++k;
  }
  if (run_of_16) return ScanFault::kRunOf16AtEnd;
  return PossibleEnergy(sc, pred, energy) ? ScanFault::kNone : ScanFault::kImpossibleEnergy;
}

}  // namespace

ScanSyntax WalkScanSyntax(const std::uint8_t* data, std::size_t length, int outlier_rows) noexcept {
  ScanSyntax result;
  // The tables take some 50 KB: not for the stack of whatever thread calls.
  const std::unique_ptr<Frame> frame(new (std::nothrow) Frame);
  if (frame == nullptr) return result;
  Frame& f = *frame;
  const std::size_t start = data == nullptr ? 0 : ReadHeaders(data, length, f);
  if (start == 0) return result;
  result.walked = true;
  const int block_w = 8 * f.h_max;
  const int block_h = 8 * f.v_max;
  const std::int64_t columns = (f.width + block_w - 1) / block_w;
  const std::int64_t total = columns * ((f.height + block_h - 1) / block_h);
  const auto row_of = [&](std::int64_t mcu) { return static_cast<int>(mcu / columns) * block_h; };

  ByteSource in(data + start, data + length);
  Window w;
  Extremes extremes;
  const auto fault_at = [&](std::int64_t mcu, ScanFault fault) {
    result.fault = fault;
    result.odd_row = row_of(mcu);
    extremes.Report(f.scan[0].quant, result);
    return result;
  };
  std::array<std::int32_t, 4> pred{};
  std::int64_t interval_start = 0;
  int next_restart = 0;
  for (std::int64_t mcu = 0; mcu < total; ++mcu) {
    if (f.restart_interval > 0 && mcu > 0 && mcu % f.restart_interval == 0) {
      int marker = 0;
      bool odd_padding = false;
      if (!in.AtCleanEnd(w, &marker, &odd_padding) || marker != 0xD0 + next_restart) {
        return fault_at(interval_start, ScanFault::kRestart);
      }
      if (odd_padding) {
        result.odd_end = true;
        result.fault = ScanFault::kPadding;
      }
      next_restart = (next_restart + 1) & 7;
      pred = {};
      interval_start = mcu;
    }
    for (int c = 0; c < f.scan_count; ++c) {
      const ScanComponent& sc = f.scan[c];
      for (int b = 0; b < sc.blocks; ++b) {
        ScanFault fault;
        if (c == 0) extremes.row = row_of(mcu) + 8 * (b / sc.h);
        if (c == 0 && extremes.row + 8 <= outlier_rows) {
          fault = WalkBlock<true>(in, w, sc, pred[c], &extremes);
        } else {
          fault = WalkBlock<false>(in, w, sc, pred[c], nullptr);
        }
        if (fault != ScanFault::kNone) return fault_at(mcu, fault);
        if (in.Overrun(w)) return fault_at(mcu, ScanFault::kDataEnds);
        if (in.OddStuffing()) return fault_at(mcu, ScanFault::kStuffing);
      }
    }
  }
  int marker = 0;
  bool odd_padding = false;
  if (!in.AtCleanEnd(w, &marker, &odd_padding)) {
    if (f.restart_interval > 0) return fault_at(interval_start, ScanFault::kEnd);
    result.fault = ScanFault::kEnd;
    result.odd_end = true;
    result.data_runs_on = odd_padding;
  } else if (odd_padding) {
    result.fault = ScanFault::kPadding;
    result.odd_end = true;
  }
  extremes.Report(f.scan[0].quant, result);
  return result;
}

}  // namespace kz::enhance
