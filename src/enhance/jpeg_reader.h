// The libjpeg decompression boundary of the enhancement library. Every input is damaged or
// hostile bytes, so a decode returns values, never throws through libjpeg, bounds what it
// allocates, and records where the entropy-coded data stopped being clean.
#pragma once

// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>
// clang-format off
#include <jpeglib.h>
// clang-format on

#include <array>
#include <cstdint>
#include <vector>

namespace kz::enhance {

// Pictures above these pixel counts are refused before anything image-sized is allocated.
inline constexpr std::uint64_t kMaxAnalysisPixels = std::uint64_t{1} << 28;
// libjpeg's whole-image coefficient buffers (progressive and multi-scan files) stay below this.
inline constexpr long kMaxDecoderMemory = 256L << 20;
// Real encoders write a few dozen scans; thousands of tiny scans only burn time.
inline constexpr int kMaxScans = 1000;

enum class ColorModel { kGray, kYCbCr, kRgb, kCmyk, kYcck, kOther };

struct Plane8 {
  int width = 0;
  int height = 0;
  int channels = 0;
  std::vector<std::uint8_t> pixels;  // interleaved, rows of width * channels bytes
};

struct DecodeOptions {
  J_COLOR_SPACE out_space = JCS_GRAYSCALE;
  // libjpeg's DCT scaling: the output is 1/scale_denom of the picture (1, 2, 4 or 8).
  int scale_denom = 1;
  // Stop once the data is known to be damaged and keep only the clean rows: analysis of a damaged
  // picture needs nothing below that, and it bounds the time a tiny file claiming a huge picture
  // can cost.
  bool stop_at_damage = false;
  bool want_pixels = true;
  bool header_only = false;  // read the headers up to the first scan and stop
  // Decode in the file's own colour space, ignoring out_space: any file can be rated, even one
  // whose colour space libjpeg cannot convert.
  bool keep_stored_space = false;
  std::uint64_t max_pixels = kMaxAnalysisPixels;
  // After the last row, read on to the end of the data so that what lies between the last scan
  // and the end (junk a desynchronised decoder left behind) is counted.
  bool read_to_end = false;
  // Files in a single scan only: read every block's quantised coefficients instead of pixels (the
  // entropy decoding alone) and keep what the damage analysis needs of each block.
  bool want_blocks = false;
};

// One component's blocks as the file stores them, before any inverse transform.
struct BlockGrid {
  int width = 0;  // in blocks
  int height = 0;
  int h_samp = 1;
  int v_samp = 1;
  std::array<std::uint16_t, 64> quant{};  // natural order; all zero when no scan reached it
  std::vector<float> norm;  // per block, rows of width: L2 norm of its dequantised coefficients
};

struct DecodeResult {
  bool header_ok = false;  // a frame header was read and the picture's size is acceptable
  bool decoded = false;    // the decoder ran to the end or to the damage without a fatal error
  int width = 0;           // the picture's own size
  int height = 0;
  ColorModel color = ColorModel::kOther;
  int components = 0;
  bool multi_scan = false;  // progressive, or the components in scans of their own
  std::array<int, 4> h_samp{};
  std::array<int, 4> v_samp{};
  std::array<std::uint16_t, 64> luma_quant{};  // natural order; all zero when the file has none
  bool has_luma_quant = false;
  int warnings = 0;
  int restart_interval = 0;  // MCUs between restart markers; 0 without
  // Bytes the decoder skipped before a marker because no scan wanted them.
  std::uint64_t extraneous_bytes = 0;
  // Rows, from the top and in the picture's own size, whose data decoded cleanly.
  int clean_rows = 0;
  // The first row of the iMCU row the entropy decoder was on at the first in-scan warning, in the
  // picture's own size; height when there was none. The damage at iMCU-row precision.
  int damage_row = 0;
  // Rows that every component's first DC pass reached before the damage. In a progressive file
  // each of them shows the picture, below clean_rows at lower detail; elsewhere it is clean_rows.
  int coarse_rows = 0;
  int output_height = 0;  // rows of the (scaled) output before any were dropped
  Plane8 image;  // the decoded output (scaled); only its first clean rows when stop_at_damage
  std::vector<BlockGrid> blocks;  // with want_blocks: one per component
};

// Decodes a JPEG held in memory. Never throws anything but std::bad_alloc.
DecodeResult DecodeJpeg(const std::uint8_t* data, std::size_t length, const DecodeOptions& options);

}  // namespace kz::enhance
