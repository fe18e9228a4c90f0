// The GIF block walk: follows the block structure from the header on, without decoding pixels,
// to judge the picture and to find where a repair may cut it.
#pragma once

#include <cstdint>
#include <cstdio>

namespace kz {

// Walks the blocks of data. Sets damaged when it meets a byte that starts no known block, an
// extension with an unknown label, or a zero run that does not close the file. Returns 0 when
// data is no GIF87a/GIF89a; otherwise, in repairMode, the end of the last stretch known to be
// complete when there is one, else the offset where the walk ended (beyond length when the last
// block ran past the end of the data). Writes one line per recognised block but the trailer to
// diagnostics ("offset:%x size:%x block:%s\n"); a null stream writes none. Never reads at or
// beyond length.
std::int32_t ScanGifBlocks(const std::uint8_t* data, std::int64_t length, bool* damaged,
                           bool repairMode, std::FILE* diagnostics);

inline std::int32_t ScanGifBlocks(const std::uint8_t* data, std::int64_t length, bool* damaged,
                                  bool repairMode) {
  return ScanGifBlocks(data, length, damaged, repairMode, stdout);
}

}  // namespace kz
