// The tables of a single-scan Huffman JPEG as the symbol walks read them: the frame, the
// components of its one scan with their code tables and steps, and the bounds that 8-bit samples
// put on coefficients.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kz::enhance::scan {

// The DCT basis is bounded so that no coefficient of level-shifted 8-bit samples exceeds 1024 in
// magnitude (the DC reaches it for a black block; AC terms at most match it). Quantisation adds
// at most half a step; the slack covers encoders' rounding transforms. The DC is a plain sum in
// every encoder, so it gets one step of slack and no more.
inline constexpr int kAcBound = 1088;
inline constexpr int kDcBound = 1024;
inline constexpr float kEnergySlack = 1.125f;
inline constexpr float kEnergyFloor = 32.0f;
inline constexpr int kLookBits = 10;
inline constexpr int kMaxBlocksPerMcu = 10;  // libjpeg refuses larger MCUs

struct Huffman {
  bool defined = false;
  // By the next kLookBits bits: (length << 8) | symbol, or 0 for a longer code.
  std::array<std::uint16_t, 1 << kLookBits> look{};
  std::array<std::int32_t, 18> max_code{};  // by length: the largest code, -1 for none
  std::array<std::int32_t, 17> offset{};    // by length: symbol index minus first code
  std::array<std::uint8_t, 256> values{};
  // By the next kLookBits bits, where a symbol and its magnitude bits fit in them: the bits
  // taken, the run and size and the coefficient, packed by Pack(); 0 otherwise.
  std::array<std::int32_t, 1 << kLookBits> fast{};
};

inline std::int32_t Extend(std::int32_t v, int s) {
  return v < (std::int32_t{1} << (s - 1)) ? v - (std::int32_t{1} << s) + 1 : v;
}

// The symbol that the next 16 bits of the data begin with, as (code length << 8) | symbol; -1 for
// a code the table does not hold.
inline int Lookup(const Huffman& h, std::uint32_t next16) {
  const std::uint16_t e = h.look[next16 >> (16 - kLookBits)];
  if (e != 0) return e;
  for (int len = kLookBits + 1; len <= 16; ++len) {
    const auto code = static_cast<std::int32_t>(next16 >> (16 - len));
    if (code <= h.max_code[len]) {
      return (len << 8) | h.values[static_cast<std::size_t>(h.offset[len] + code) & 0xFF];
    }
  }
  return -1;
}

// Canonical codes from the counts per length; false for a table libjpeg refuses (codes that
// overflow their length or use the all-ones code, DC symbols above 15).
bool BuildHuffman(const std::uint8_t* counts, const std::uint8_t* values, int n, bool dc,
                  Huffman& h);

struct Component {
  int id = 0;
  int h = 1;
  int v = 1;
  int quant = 0;
};

struct ScanComponent {
  int blocks = 1;  // in one MCU
  int h = 1;       // blocks across one MCU
  const Huffman* dc = nullptr;
  const Huffman* ac = nullptr;
  std::int32_t dc_limit = 0;                // largest |DC| an 8-bit block can have, in steps
  std::array<std::int32_t, 64> ac_limit{};  // by zigzag index, in steps
  std::array<std::uint16_t, 64> quant{};    // zigzag order
  float half_step_norm = 0;                 // half the AC steps' norm
  std::int64_t energy_always_possible = 0;  // AC energy that any mean leaves room for
};

struct Frame {
  int width = 0;
  int height = 0;
  int h_max = 1;
  int v_max = 1;
  int count = 0;
  std::array<Component, 4> components{};
  std::array<Huffman, 4> dc{};
  std::array<Huffman, 4> ac{};
  std::array<std::array<std::uint16_t, 64>, 4> quant{};  // zigzag order, as stored
  std::array<bool, 4> has_quant{};
  int restart_interval = 0;
  int scan_count = 0;
  std::array<ScanComponent, 4> scan{};
};

// The headers up to the first scan; the offset of its data, or 0 when the file is not one this
// walker judges.
std::size_t ReadHeaders(const std::uint8_t* data, std::size_t length, Frame& f);

}  // namespace kz::enhance::scan
