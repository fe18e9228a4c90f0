// Whether an embedded preview shows the same picture as a damaged JPEG.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kz::enhance {

// Grid cells per side that both pictures are reduced to.
inline constexpr int kGridSize = 16;
// Zero-mean normalised correlation of the two grids at or above which they are the same picture.
inline constexpr double kSimilarCorrelation = 0.85;

struct SimilarityScore {
  bool comparable = false;  // both decoded and input has enough clean area to judge on
  double correlation = 0.0;
  bool similar = false;
};

// Compares candidate with the cleanly decoded top of input. Throws only std::bad_alloc.
SimilarityScore ScoreSimilarity(const std::uint8_t* input, std::size_t input_length,
                                const std::uint8_t* candidate, std::size_t candidate_length);

}  // namespace kz::enhance
