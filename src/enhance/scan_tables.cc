/*
 * Fills a Frame from a JPEG's marker segments and turns its tables into the form the symbol walk
 * reads. ReadHeaders steps from segment to segment and hands each body to the reader for its kind,
 * which checks lengths before it reads. Code tables and quantisation steps gather in the Frame's
 * slots until the scan header picks among them, so a table must come before the scan that names
 * it. Any refusal ends as offset 0, and the Frame may then be partly filled.
 */
#include "enhance/scan_tables.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kz::enhance::scan {
namespace {

// Bits 0-4 hold the bits taken, 5-12 the run and size, 16 and up the signed value, which WalkBlock
// recovers with e >> 16. Shifting as unsigned keeps a negative value's bit pattern.
std::int32_t Pack(int bits, int run_size, std::int32_t value) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value) << 16) | (run_size << 5) |
         bits;
}

}  // namespace

// The caller makes n the sum of the 16 counts and at most 256, since k indexes values by it. A
// failure leaves defined false, so ReadScan refuses the slot.
bool BuildHuffman(const std::uint8_t* counts, const std::uint8_t* values, int n, bool dc,
                  Huffman& h) {
  h = Huffman{};
  for (int i = 0; i < n; ++i) {
    if (dc && values[i] > 15) return false;
    h.values[i] = values[i];
  }
  std::int32_t code = 0;
  int k = 0;
  for (int len = 1; len <= 16; ++len) {
    // Two codes of length 2 (00, 01) and one of length 3 (100) give offset[3] = 2 - 4 = -2, so
    // code 4 finds symbol 2.
    h.offset[len] = k - code;
    h.max_code[len] = -1;
    for (int i = 0; i < counts[len - 1]; ++i, ++k, ++code) {
      if (code + 1 >= (std::int32_t{1} << len)) return false;
      if (len <= kLookBits) {
        // A short code owns every index that starts with it: length 3 fills 128 of the 1024
        // entries.
        const int shift = kLookBits - len;
        for (int j = 0; j < (1 << shift); ++j) {
          h.look[(code << shift) | j] = static_cast<std::uint16_t>((len << 8) | values[k]);
        }
      }
    }
    if (counts[len - 1] > 0) h.max_code[len] = code - 1;
    code <<= 1;
  }
  h.max_code[17] = std::numeric_limits<std::int32_t>::max();
  for (int i = 0; i < (1 << kLookBits); ++i) {
    const int len = h.look[i] >> 8;
    const int symbol = h.look[i] & 0xFF;
    const int size = symbol & 15;
    // Entries left 0 send WalkBlock to the slower Decode, which also reports sizes above 10.
    if (len == 0 || size > 10 || len + size > kLookBits) continue;
    const std::int32_t bits = (i >> (kLookBits - len - size)) & ((1 << size) - 1);
    h.fast[i] = Pack(len + size, symbol, size == 0 ? 0 : Extend(bits, size));
  }
  h.defined = true;
  return true;
}

namespace {

// With bound 1024 and q 16 this gives 65, one step above 1024 / 16. A zero step dequantises
// everything to 0, so no level is too large.
std::int32_t Limit(int bound, std::uint16_t q) {
  return q == 0 ? std::numeric_limits<std::int32_t>::max() : (bound + q) / q;
}

int Be16(const std::uint8_t* p) {
  return (p[0] << 8) | p[1];
}

bool ReadTables(const std::uint8_t* p, int n, Frame& f) {
  while (n > 0) {
    if (n < 17) return false;
    const int kind = p[0] >> 4;
    const int slot = p[0] & 15;
    if (kind > 1 || slot > 3) return false;
    int total = 0;
    for (int i = 0; i < 16; ++i) total += p[1 + i];
    if (total > 256 || 17 + total > n) return false;
    Huffman& h = kind == 0 ? f.dc[slot] : f.ac[slot];
    if (!BuildHuffman(p + 1, p + 17, total, kind == 0, h)) return false;
    p += 17 + total;
    n -= 17 + total;
  }
  return true;
}

bool ReadQuant(const std::uint8_t* p, int n, Frame& f) {
  while (n > 0) {
    const int wide = p[0] >> 4;
    const int slot = p[0] & 15;
    const int size = 1 + 64 * (wide ? 2 : 1);
    if (wide > 1 || slot > 3 || n < size) return false;
    for (int k = 0; k < 64; ++k) {
      f.quant[slot][k] = static_cast<std::uint16_t>(wide ? Be16(p + 1 + 2 * k) : p[1 + k]);
    }
    f.has_quant[slot] = true;
    p += size;
    n -= size;
  }
  return true;
}

bool ReadFrame(const std::uint8_t* p, int n, Frame& f) {
  if (n < 6 || p[0] != 8) return false;
  f.height = Be16(p + 1);
  f.width = Be16(p + 3);
  f.count = p[5];
  if (f.width == 0 || f.height == 0 || f.count < 1 || f.count > 4 || n < 6 + 3 * f.count) {
    return false;
  }
  for (int i = 0; i < f.count; ++i) {
    Component& c = f.components[i];
    c.id = p[6 + 3 * i];
    c.h = p[7 + 3 * i] >> 4;
    c.v = p[7 + 3 * i] & 15;
    c.quant = p[8 + 3 * i];
    if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4 || c.quant > 3) return false;
    f.h_max = std::max(f.h_max, c.h);
    f.v_max = std::max(f.v_max, c.v);
  }
  // A lone component is coded one block per MCU whatever its sampling factors say; a stated 2x2
  // would otherwise make the walk count MCUs of 16x16 pixels.
  if (f.count == 1) f.h_max = f.v_max = f.components[0].h = f.components[0].v = 1;
  return true;
}

bool ReadScan(const std::uint8_t* p, int n, Frame& f) {
  if (n < 1 || p[0] != f.count || n < 4 + 2 * f.count) return false;
  std::array<bool, 4> taken{};
  int blocks = 0;
  for (int i = 0; i < f.count; ++i) {
    const int id = p[1 + 2 * i];
    int found = -1;
    for (int j = 0; j < f.count && found < 0; ++j) {
      // Marking components as taken lets two with the same id each be matched once.
      if (!taken[j] && f.components[j].id == id) found = j;
    }
    if (found < 0) return false;
    taken[found] = true;
    const Component& c = f.components[found];
    const int dc = p[2 + 2 * i] >> 4;
    const int ac = p[2 + 2 * i] & 15;
    if (dc > 3 || ac > 3 || !f.dc[dc].defined || !f.ac[ac].defined || !f.has_quant[c.quant]) {
      return false;
    }
    ScanComponent& s = f.scan[i];
    s.blocks = c.h * c.v;
    s.h = c.h;
    // These point into f itself, so the Frame must stay where it is while the scan is walked.
    s.dc = &f.dc[dc];
    s.ac = &f.ac[ac];
    const std::array<std::uint16_t, 64>& q = f.quant[c.quant];
    s.dc_limit = Limit(kDcBound, q[0]);
    float steps = 0;
    for (int k = 0; k < 64; ++k) {
      s.ac_limit[k] = Limit(kAcBound, q[k]);
      if (k > 0) steps += static_cast<float>(q[k]) * static_cast<float>(q[k]);
    }
    s.quant = q;
    s.half_step_norm = 0.5f * std::sqrt(steps);
    const float floor = s.half_step_norm + kEnergyFloor;
    // PossibleEnergy's bound at zero spread, which spares most of its arithmetic for quiet blocks.
    // AC steps all 16 give a norm of about 63.5 and a limit near 9119.
    s.energy_always_possible = static_cast<std::int64_t>(floor * floor);
    blocks += s.blocks;
  }
  const std::uint8_t* spectral = p + 1 + 2 * f.count;
  f.scan_count = f.count;
  return blocks <= kMaxBlocksPerMcu && spectral[0] == 0 && spectral[1] == 63 && spectral[2] == 0;
}

}  // namespace

std::size_t ReadHeaders(const std::uint8_t* data, std::size_t length, Frame& f) {
  if (length < 4 || data[0] != 0xFF || data[1] != 0xD8) return 0;
  std::size_t pos = 2;
  bool have_frame = false;
  while (pos + 4 <= length) {
    if (data[pos] != 0xFF) return 0;
    while (pos < length && data[pos] == 0xFF) ++pos;
    if (pos + 3 > length) return 0;
    const int code = data[pos++];
    if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) continue;
    if (code == 0xD8 || code == 0xD9) return 0;
    const int n = Be16(data + pos);
    if (n < 2 || pos + static_cast<std::size_t>(n) > length) return 0;
    const std::uint8_t* body = data + pos + 2;
    // The length counts its own two bytes, so pos now stands on the next marker or, after a scan
    // header, on the entropy-coded data.
    pos += static_cast<std::size_t>(n);
    bool ok = true;
    if (code == 0xC0 || code == 0xC1) {
      if (have_frame) return 0;
      ok = ReadFrame(body, n - 2, f);
      have_frame = true;
    } else if ((code >= 0xC2 && code <= 0xCB && code != 0xC4) || (code >= 0xCD && code <= 0xCF)) {
      return 0;  // progressive, lossless, hierarchical or arithmetic
    } else if (code == 0xC4) {
      ok = ReadTables(body, n - 2, f);
    } else if (code == 0xDB) {
      ok = ReadQuant(body, n - 2, f);
    } else if (code == 0xDD) {
      ok = n == 4;
      if (ok) f.restart_interval = Be16(body);
    } else if (code == 0xDA) {
      return have_frame && ReadScan(body, n - 2, f) ? pos : 0;
    }
    if (!ok) return 0;
  }
  return 0;
}
}  // namespace kz::enhance::scan
