// How much decoding one picture may cost: the work of the decode test is bounded by the data
// that carries the picture, not by the frame size its header declares.
#pragma once

#include <cstdint>

namespace kz {

// No real camera's picture comes near this (the largest sensors give about 150 million
// pixels); the enhancement library holds its analysis to the same size.
inline constexpr std::uint64_t kMaxFramePixels = std::uint64_t{1} << 28;

// Real encoders write a few dozen scans at most; thousands of tiny scans only burn time.
inline constexpr int kMaxScans = 1000;

// The arithmetic decoder reads a picture's worth of zeros after its data without a warning, so
// its data bounds nothing in practice; a picture that must be held whole in memory (more than one
// scan) is held to the enhancement library's decoder memory, 128 bytes a block.
inline constexpr std::uint64_t kMaxArithmeticMultiScanBlocks = (std::uint64_t{256} << 20) / 128;

struct FrameFacts {
  std::uint64_t pixels = 0;  // width x height as declared
  std::uint64_t blocks = 0;  // 8x8 blocks of every component, without the MCU padding
  bool arithmetic = false;
  bool progressive = false;
  bool multiScan = false;
  std::uint64_t dataBytes = 0;  // from the first scan's entropy-coded data to the end
};

// Whether the data could be a picture of the declared frame. False means damage: the frame is
// over the pixel cap, or the bytes after the first scan header are too few to code every block
// at the least cost a block can have. Least costs: Huffman sequential 2 bits (a DC code and an
// end-of-block code of at least one bit each); Huffman progressive 1 bit (the first DC scan
// codes every block, and an end-of-band run spares the rest); arithmetic 2^-16 bit (at least one
// binary decision a block, and none costs less than log2(65536 / 65535) bit).
bool DataCanCarryFrame(const FrameFacts& frame);

}  // namespace kz
