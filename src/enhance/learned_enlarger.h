// The learned part of a 2x enlargement: a small convolutional network that looks at one channel
// of the small picture and adds, to each pixel of its Lanczos-3 enlargement, the detail Lanczos
// cannot restore. It runs on the small picture's grid and gives the four enlarged pixels of each
// small pixel at once.
#pragma once

#include "enhance/jpeg_reader.h"
#include "enhance/simd_level.h"

namespace kz::enhance {

inline constexpr int kLearnedChannels = 16;
inline constexpr int kLearnedBlocks = 4;
inline constexpr int kLearnedTaps = 9;  // 3x3 kernels, row by row

// The network's weights, laid out as the loops read them. The first layer's kernels sum to zero
// and no layer has a bias: a flat region gets no correction, and the correction grows with the
// contrast and ignores the brightness.
struct LearnedEnlargerWeights {
  float entry[kLearnedTaps][kLearnedChannels];  // 3x3, one channel in
  // Compression noise: each first-layer value is shrunk toward zero by its threshold times the
  // quantiser's scale (see LearnedQuantScale), before the PReLU.
  float entry_threshold[kLearnedChannels];
  float entry_slope[kLearnedChannels];  // PReLU slope below zero
  // Each block: a 3x3 kernel per channel, then a mixing of the channels, then PReLU.
  float depthwise[kLearnedBlocks + 1][kLearnedTaps][kLearnedChannels];
  float pointwise[kLearnedBlocks][kLearnedChannels][kLearnedChannels];  // [in][out]
  float slope[kLearnedBlocks][kLearnedChannels];
  // After the last 3x3 per-channel kernel: the corrections of the enlarged pixels
  // (row 2y + i / 2, column 2x + i % 2) of small pixel (y, x).
  float exit[kLearnedChannels][4];  // [in][i]
};

// Trained on previews of the two kinds the library meets: nearly lossless (IJG quality 90 and up)
// and visibly compressed.
extern const LearnedEnlargerWeights kLearnedForClean;
extern const LearnedEnlargerWeights kLearnedForCompressed;
inline constexpr int kLearnedCleanQuality = 90;

// How much an IJG encoder at this quality (1-100) scales its standard quantisation tables: 1 at
// quality 50, 0 at 100.
float LearnedQuantScale(int quality);

// Adds the network's correction to channel `channel` of enlarged, which must hold src enlarged
// to exactly twice its width and height by ResizeLanczos3 (same channel count); quality is the
// IJG quality src was compressed at (as EstimateIjgQuality gives it). The correction is the mean
// of the network's and of the network's on the transposed picture (the network does not see
// both ways alike). The result is rounded and kept within the range of the small pixel's 3x3
// neighbourhood, or of the Lanczos value where that reaches further. The same input gives the same
// bytes on every build: the file is compiled without contracting multiply-adds, and every sum runs
// in a fixed order. Allocates a fixed amount whatever the picture's size. Throws only
// std::bad_alloc. Every level gives the same bytes; only tests choose one.
void AddLearnedDetail(const Plane8& src, int channel, const LearnedEnlargerWeights& weights,
                      int quality, Plane8& enlarged, SimdLevel level = BestSimdLevel());

}  // namespace kz::enhance
