// The GIF block walk: follows the block structure from the header on, without decoding pixels,
// to judge the picture and to find where a repair may cut it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace kz {

// Told what the walk recognises, in order. The trailer gets no line of its own in the printed
// form, but a caller that judges completeness needs to know it was reached.
class GifWalkObserver {
 public:
  virtual ~GifWalkObserver() = default;
  virtual void Block(std::int64_t start, std::int64_t size, const char* name) = 0;
  virtual void Trailer(std::int64_t /*offset*/) {}
};

// "offset:%x size:%x block:%s", the line the walk prints for a block (no line end).
std::string GifBlockLine(std::int64_t start, std::int64_t size, const char* name);

// Walks the blocks of data. Sets damaged when it meets a byte that starts no known block, an
// extension with an unknown label, or a zero run that does not close the file. Returns 0 when
// data is no GIF87a/GIF89a; otherwise, in repairMode, the end of the last stretch known to be
// complete when there is one, else the offset where the walk ended (beyond length when the last
// block ran past the end of the data). Writes one line per recognised block but the trailer to
// diagnostics ("offset:%x size:%x block:%s\n"); a null stream writes none. Never reads at or
// beyond length.
std::int32_t ScanGifBlocks(const std::uint8_t* data, std::int64_t length, bool* damaged,
                           bool repairMode, std::FILE* diagnostics);
// The same walk, telling observer (when not null) instead of printing.
std::int32_t WalkGifBlocks(const std::uint8_t* data, std::int64_t length, bool* damaged,
                           bool repairMode, GifWalkObserver* observer);

inline std::int32_t ScanGifBlocks(const std::uint8_t* data, std::int64_t length, bool* damaged,
                                  bool repairMode) {
  return ScanGifBlocks(data, length, damaged, repairMode, stdout);
}

}  // namespace kz
