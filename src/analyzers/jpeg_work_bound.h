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

// Arithmetic-coded data bounds nothing (see DataCanCarryFrame): only a cap holds the work, and no
// camera writes arithmetic coding, so its frames are held to half the cap, which still passes
// every medium-format sensor but the very largest; decoding that many pixels takes 60 to 70 ms.
inline constexpr std::uint64_t kMaxArithmeticFramePixels = kMaxFramePixels / 2;

// For the same reason an arithmetic-coded picture of more than one scan, which the decoder holds
// whole in memory at 128 bytes a block, is held to the enhancement library's decoder memory.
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
// over the pixel cap, or its Huffman-coded data after the first scan header is too short to code
// every block at the least cost a block can have: 2 bits in a sequential file (a DC code and an
// end-of-block code of at least one bit each), 1 bit in a progressive one (each component's
// first DC scan codes every block of it; end-of-band runs spare the rest; a component that no
// scan reaches has no picture). The Huffman decoder warns where its data runs out anyway: these
// floors only spare the decode of a frame whose data cannot be there. Arithmetic coding has no
// such floor in the file: its encoder leaves out the zero bytes that end the data and the
// decoder supplies them, so a flat picture of 268 million pixels takes 8 bytes of data; only the
// caps hold there.
bool DataCanCarryFrame(const FrameFacts& frame);

}  // namespace kz
