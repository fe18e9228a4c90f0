// A byte misread inside one block's data, where the decoder got back in step by the block's end:
// every other block decodes as it should, and that one holds AC terms the data never held (the
// terms after the misread one moved along the zigzag, a sign turned). No rule breaks. But some
// other value of one byte of the block's data gives a block that ends where this one does and
// joins its neighbours far better: the true byte does. Where the misread turned the block's DC as
// well, every later block's DC (a difference from the one before) carries the offset: the true
// byte ends it, and the boundary between the later blocks and the earlier ones joins too. In a
// small picture, a misread that ran on into the other components' blocks of the MCU (or came
// from them) is put right the same way, with those blocks read on until the data is back in step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

namespace kz::enhance {

struct MisreadBlock {
  // How many times less the edges of the block that stands out most jump with the best such byte
  // than as read (against the picture's typical block where that jumps more), weighed by how much
  // likelier that byte's terms are than those read; 0 where nothing was judged.
  float evidence = 0;
  // That block's top row, in the picture's rows; where its best byte ends an offset, the top of
  // its MCU row, where the later blocks beside it begin.
  int row = -1;
};

// Judges the luma blocks whose edges jump most and that a cut of their last terms joins better,
// and the chroma blocks where an offset may begin, in a single-scan Huffman file of at most
// kMisreadMaxLumaBlocks luma blocks (4 MP: every block is read and transformed, and the
// candidates' trials share budgets of their own). Reads nothing past length; never throws.
//
// A small picture (a camera's thumbnail, which the rating judges by thresholds of its own) holds
// few blocks, and few whose best mend is much likelier by chance: there the odds weigh more.
//
// Blocks at or below row judged_rows (the picture's rows), or above a block that is, are not
// judged: a banner's glyphs there join their ground as a misread block would.
enum class PictureKind { kSmall, kOther };
MisreadBlock FindMisreadBlock(const std::uint8_t* data, std::size_t length, PictureKind kind,
                              int judged_rows = std::numeric_limits<int>::max()) noexcept;

inline constexpr std::size_t kMisreadMaxLumaBlocks = 65536;

}  // namespace kz::enhance
