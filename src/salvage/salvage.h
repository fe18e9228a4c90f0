// Full-size salvage of a damaged JPEG: the rows above the first damaged one at full resolution,
// the rest filled from the best embedded picture, cut off, or left as a decoder shows them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kz::salvage {

// Pictures above this many pixels are refused before anything picture-sized is allocated; it
// holds the largest camera sensors' pictures (about 61 million pixels).
inline constexpr std::uint64_t kMaxSalvagePixels = std::uint64_t{1} << 26;

enum class Fill {
  kPreview,  // the best embedded picture, scaled, colour matched and blended
  kCrop,     // only the clean rows
  kGrey,     // what a decoder shows
  kWhole,    // every row decoded at lower detail: the decoder's output as it is
};

const char* FillName(Fill fill);

enum class Outcome {
  kSalvaged,
  kIntact,       // every row decodes cleanly: nothing to salvage
  kNotSalvaged,  // reason says why
};

struct SalvageResult {
  Outcome outcome = Outcome::kNotSalvaged;
  std::string reason;          // kNotSalvaged: why; kSalvaged: a note when the fill changed
  Fill fill = Fill::kPreview;  // the fill used
  int rows_kept = 0;           // rows of the main picture's own decode above the seam
  int height = 0;              // the main picture's height
  int width = 0;
  int out_height = 0;              // the written picture's height (less than height after a crop)
  std::vector<std::uint8_t> jpeg;  // the salvaged picture, a baseline JPEG
};

struct SalvageRequest {
  // The fill asked for; without one, the preview when there is an embedded picture, else crop.
  bool fill_given = false;
  Fill fill = Fill::kPreview;
  // Fill everything from the embedded picture, ignoring the clean rows (to measure the embedded
  // picture alone the same way).
  bool preview_only = false;
};

// Salvages the JPEG in bytes. Throws only std::bad_alloc.
SalvageResult Salvage(std::span<const std::uint8_t> bytes, const SalvageRequest& request);

}  // namespace kz::salvage
