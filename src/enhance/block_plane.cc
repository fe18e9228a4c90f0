/*
 * Decodes a JPEG scan into per-component planes of blocks, turns those into samples and measures
 * the jumps across block edges. Unstuffed prepares the bytes and restart positions that ReadPlanes
 * reads, and Transform must fill a plane's samples before StaircaseOf or GridStaircases compares
 * them. The edge sums use the reading order of the blocks, because an error in one block's DC
 * carries through prediction into those read later.
 */
#include "enhance/block_plane.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "enhance/misread_block.h"

namespace kz::enhance::misread {

// The callback answers kReadOn at every step, so it never cuts the block short.
bool ReadBlock(Bits& in, const scan::ScanComponent& sc, std::int32_t pred, Coefficients& z) {
  return ReadBlock(in, sc, pred, z, Step{}, SIZE_MAX, [](Step) { return AtStep::kReadOn; });
}

// The samples of coefficients z before an 8-bit decoder clamps them (rows, then columns).
Samples Unclamped(const Coefficients& z, const std::array<std::uint16_t, 64>& quant,
                  const Basis& basis) {
  // A block of its DC alone (most chroma blocks) is flat: the sums below, of zeros but for it.
  bool flat = true;
  for (int k = 1; k < 64; ++k) flat = flat && z[k] == 0;
  if (flat) {
    Samples out;
    // Multiplied in the same order as the two passes below, so the shortcut agrees with them. With
    // c[0][0] at 1/sqrt(8), as in the JPEG transform, a DC of 16 and a step of 4 give 128 + 64 / 8
    // = 136.
    out.fill(128.0f + basis.c[0][0] * (basis.c[0][0] * (static_cast<float>(z[0]) * quant[0])));
    return out;
  }
  std::array<float, 64> f{};  // natural order, dequantised
  // The table is indexed like the coefficients, in zigzag order; only the product moves to natural
  // order.
  for (int k = 0; k < 64; ++k) f[kNatural[k]] = static_cast<float>(z[k]) * quant[k];
  // Splitting the transform into columns, then rows, takes 2 * 512 products instead of 64 * 64.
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

namespace {

// The jump across an edge of the plane's samples beyond what the slopes on either side predict,
// the inner side at (y, x) and the outer one towards (y - dy, x - dx).
double JumpAcross(const Plane& p, int y, int x, int dy, int dx) {
  // Extends each side's slope half a sample to the edge and subtracts. A ramp 10, 20 | 30, 40
  // gives 25 - 25 = 0, while 10, 20 | 50, 60 gives 45 - 25 = 20. It reads two samples on either
  // side, so callers check that the inner second one lies within the picture.
  return 1.5 * p.At(y, x) - 0.5 * p.At(y + dy, x + dx) + 0.5 * p.At(y - 2 * dy, x - 2 * dx) -
         1.5 * p.At(y - dy, x - dx);
}

}  // namespace

// Sums the jumps on edges between blocks read after (by, bx) and blocks read before it: rest takes
// those in its own MCU row, below those in the next. The edges of the block itself are left out.
Staircase StaircaseOf(const Plane& p, int by, int bx) {
  Staircase b;
  const int from = p.Order(by, bx);
  const int mcu_row = by / p.rows_per_mcu;
  const auto add = [&p](Boundary& part, int y, int x, int dy, int dx) {
    part.Add(JumpAcross(p, y, x, dy, dx));
  };
  // A later block touches an earlier one only in this MCU row or the next; the range covers both
  // wherever by lies in its MCU.
  const int last_row = std::min(p.used_down - 1, by + 2 * p.rows_per_mcu);
  for (int ay = std::max(0, by - p.rows_per_mcu); ay <= last_row; ++ay) {
    Boundary& part = ay / p.rows_per_mcu == mcu_row ? b.rest : b.below;
    for (int ax = 0; ax < p.used_across; ++ax) {
      // Unread blocks have a negative order and drop out here too.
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

// Gives for every block what StaircaseOf gives for one, using running sums so that each top edge
// is measured a fixed number of times. This relies on blocks being read row by row, hence the
// empty result for larger MCUs.
std::vector<Staircase> GridStaircases(const Plane& p) {
  if (p.rows_per_mcu != 1 || p.columns_per_mcu != 1) return {};
  std::vector<Staircase> out(p.block.size());
  // The top edge of each block read whose block above was read, along the picture's samples.
  const auto top = [&p](int by, int bx) {
    Boundary b;
    const int y0 = 8 * by, x0 = 8 * bx;
    if (p.Order(by, bx) < 0 || p.Order(by - 1, bx) < 0 || y0 + 1 >= p.height) return b;
    for (int i = 0; i < 8 && x0 + i < p.width; ++i) b.Add(JumpAcross(p, y0, x0 + i, 1, 0));
    return b;
  };
  for (int by = 0; by < p.used_down; ++by) {
    Boundary rest;  // the blocks after bx in row by
    for (int bx = p.used_across - 1; bx >= 0; --bx) {
      // Stored before the block's own top edge is added. In a row of four, block 1 gets the edges
      // of blocks 2 and 3; in the loop below, block 2 gets those of blocks 0 and 1 one row down.
      out[static_cast<std::size_t>(by) * p.blocks_across + bx].rest = rest;
      rest.Add(top(by, bx));
    }
    Boundary below;  // the blocks before bx in row by + 1
    for (int bx = 0; bx < p.used_across && by + 1 < p.used_down; ++bx) {
      out[static_cast<std::size_t>(by) * p.blocks_across + bx].below = below;
      below.Add(top(by + 1, bx));
    }
  }
  return out;
}

// Drops the stuffing zeros and restart markers and stops at another marker or a lone final 0xFF.
// Restart positions are in bits of the output: 12 FF 00 34 FF D0 becomes 12 FF 34 with a restart
// at 24. The padding counts in bytes.size() but is not scan data.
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

// Reads the blocks in scan order and returns whatever was read when one fails or a restart is
// missing. A picture over the size limit returns with no planes at all, whereas a scan that fails
// early still has its planes laid out.
ScanPlanes ReadPlanes(const scan::Frame& f, const ScanData& data) {
  const int mcu_w = 8 * f.h_max, mcu_h = 8 * f.v_max;
  const int mcus_across = (f.width + mcu_w - 1) / mcu_w;
  const int mcus_down = (f.height + mcu_h - 1) / mcu_h;
  ScanPlanes out;
  if (static_cast<std::size_t>(mcus_across) * mcus_down * f.scan[0].blocks >
      kMisreadMaxLumaBlocks) {
    return out;
  }
  out.planes.resize(static_cast<std::size_t>(f.scan_count));
  for (int c = 0; c < f.scan_count; ++c) {
    const int across = f.scan[c].h, down = f.scan[c].blocks / f.scan[c].h;
    Plane& p = out.planes[static_cast<std::size_t>(c)];
    p.component = c;
    p.blocks_across = mcus_across * across;
    p.blocks_down = mcus_down * down;
    // A subsampled component's own samples fill fewer blocks than its MCUs hold.
    p.width = (f.width * across + f.h_max - 1) / f.h_max;
    // Blocks used may be fewer than blocks stored: luma 100 samples wide with 16-sample MCUs
    // stores 14 across but uses 13.
    p.height = (f.height * down + f.v_max - 1) / f.v_max;
    p.used_across = (p.width + 7) / 8;
    p.used_down = (p.height + 7) / 8;
    p.rows_per_mcu = down;
    p.columns_per_mcu = across;
    p.intervals = f.restart_interval > 0;
    // -1 marks a block not read; other values index p.blocks.
    p.block.assign(static_cast<std::size_t>(p.blocks_across) * p.blocks_down, -1);
  }
  Bits in(data.bytes, 0);
  std::array<std::int32_t, 4> pred{};
  std::size_t mcus = 0, interval = 0;
  for (int my = 0; my < mcus_down; ++my) {
    for (int mx = 0; mx < mcus_across; ++mx, ++mcus) {
      // Each interval starts at its recorded position with predictions at zero, as the encoder
      // left them.
      if (f.restart_interval > 0 && mcus > 0 && mcus % f.restart_interval == 0) {
        if (interval == data.restarts.size()) return out;
        in = Bits(data.bytes, data.restarts[interval++]);
        pred.fill(0);
      }
      for (int c = 0; c < f.scan_count; ++c) {
        Plane& p = out.planes[static_cast<std::size_t>(c)];
        const int across = f.scan[c].h;
        for (int b = 0; b < f.scan[c].blocks; ++b) {
          Block block;
          block.start = in.position();
          block.pred = pred[c];
          // Nothing has been recorded for this block yet, so the lists stay in step when reading
          // stops here.
          if (!ReadBlock(in, f.scan[c], pred[c], block.z)) return out;
          block.end = in.position();
          pred[c] = block.z[0];
          // Taken before units grows, so it is the index of the unit pushed next; units runs over
          // all components in scan order.
          p.unit_of.push_back(static_cast<int>(out.units.size()));
          out.units.push_back({block.start, block.pred, c});
          p.terms.Add(block.z);
          // Blocks within an MCU run row by row: with two across, b = 3 lands one down and one
          // right.
          const int by = my * p.rows_per_mcu + b / across, bx = mx * across + b % across;
          p.block[static_cast<std::size_t>(by) * p.blocks_across + bx] =
              static_cast<int>(p.blocks.size());
          p.blocks.push_back(block);
        }
      }
    }
  }
  return out;
}

// Fills the plane's samples from its blocks.
void Transform(const scan::ScanComponent& sc, const Basis& basis, Plane& p) {
  // Blocks that were not read keep samples of 0.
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

}  // namespace kz::enhance::misread
