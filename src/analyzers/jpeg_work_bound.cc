#include "analyzers/jpeg_work_bound.h"

namespace kz {
namespace {

// Costs in units of 2^-16 bit.
constexpr std::uint64_t kUnitsPerBit = std::uint64_t{1} << 16;
constexpr std::uint64_t kHuffmanSequentialBlock = 2 * kUnitsPerBit;
constexpr std::uint64_t kHuffmanProgressiveBlock = kUnitsPerBit;
constexpr std::uint64_t kArithmeticBlock = 1;

}  // namespace

bool DataCanCarryFrame(const FrameFacts& frame) {
  if (frame.pixels == 0 || frame.pixels > kMaxFramePixels) return false;
  if (frame.arithmetic && frame.multiScan && frame.blocks > kMaxArithmeticMultiScanBlocks)
    return false;
  const std::uint64_t perBlock = frame.arithmetic    ? kArithmeticBlock
                                 : frame.progressive ? kHuffmanProgressiveBlock
                                                     : kHuffmanSequentialBlock;
  // Both sides stay far below 2^64: blocks < 2^30 (at most 10 components of at most 2^26 blocks)
  // times 2^17; the data is a 32-bit length times 2^19.
  return frame.blocks * perBlock <= frame.dataBytes * 8 * kUnitsPerBit;
}

}  // namespace kz
