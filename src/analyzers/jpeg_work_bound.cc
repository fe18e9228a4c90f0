#include "analyzers/jpeg_work_bound.h"

namespace kz {
namespace {

constexpr std::uint64_t kSequentialBitsPerBlock = 2;
constexpr std::uint64_t kProgressiveBitsPerBlock = 1;

}  // namespace

bool DataCanCarryFrame(const FrameFacts& frame) {
  if (frame.pixels == 0 || frame.pixels > kMaxFramePixels) return false;
  if (frame.arithmetic) {
    return frame.pixels <= kMaxArithmeticFramePixels &&
           (!frame.multiScan || frame.blocks <= kMaxArithmeticMultiScanBlocks);
  }
  const std::uint64_t perBlock =
      frame.progressive ? kProgressiveBitsPerBlock : kSequentialBitsPerBlock;
  // Both sides stay far below 2^64: blocks < 2^30 (at most 10 components of at most 2^26
  // blocks) times 2; the data is a 32-bit length times 8.
  return frame.blocks * perBlock <= frame.dataBytes * 8;
}

}  // namespace kz
