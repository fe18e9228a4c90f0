#include "analyzers/gif_walk.h"

#include <algorithm>
#include <cstring>

namespace kz {
namespace {

// Where a sub-block chain that starts at k ends. A chain that reaches the end of the data is
// taken to end one byte past it, as if the terminator followed: on the file road a zero byte
// does lie there, and nothing further is read.
std::int64_t SkipSubBlocks(const std::uint8_t* data, std::int64_t length, std::int64_t k) {
  while (k < length && data[k] != 0) k += data[k] + 1;
  return std::min(k, length) + 1;
}

class PrintingObserver final : public GifWalkObserver {
 public:
  explicit PrintingObserver(std::FILE* stream) : stream_(stream) {}
  void Block(std::int64_t start, std::int64_t size, const char* name) override {
    std::fprintf(stream_, "%s\n", GifBlockLine(start, size, name).c_str());
  }

 private:
  std::FILE* const stream_;
};

void PrintBlock(GifWalkObserver* observer, std::int64_t start, std::int64_t size,
                const char* name) {
  if (observer != nullptr) observer->Block(start, size, name);
}

}  // namespace

std::string GifBlockLine(std::int64_t start, std::int64_t size, const char* name) {
  char line[64];
  std::snprintf(line, sizeof line, "offset:%x size:%x block:", static_cast<unsigned>(start),
                static_cast<unsigned>(size));
  return line + std::string(name);
}

std::int32_t ScanGifBlocks(const std::uint8_t* data, std::int64_t length64, bool* damaged,
                           bool repairMode, std::FILE* diagnostics) {
  if (diagnostics == nullptr) return WalkGifBlocks(data, length64, damaged, repairMode, nullptr);
  PrintingObserver printer(diagnostics);
  return WalkGifBlocks(data, length64, damaged, repairMode, &printer);
}

std::int32_t WalkGifBlocks(const std::uint8_t* data, std::int64_t length64, bool* damaged,
                           bool repairMode, GifWalkObserver* diagnostics) {
  *damaged = false;
  // Only the low 32 bits take part, which covers every input up to the buffer size.
  const std::int64_t length = static_cast<std::int32_t>(static_cast<std::uint64_t>(length64));
  if (data == nullptr || length < 6) return 0;
  if (std::memcmp(data, "GIF87a", 6) != 0 && std::memcmp(data, "GIF89a", 6) != 0) return 0;

  std::int64_t offset = 13;
  if (length > 10 && (data[10] & 0x80) != 0) offset += 3 * (2 << (data[10] & 7));
  std::int64_t lastGoodEnd = 0;
  bool afterImage = false;
  bool stop = false;

  while (offset < length && !stop) {
    const std::int64_t blockStart = offset;
    switch (data[offset]) {
      case 0x21: {
        const int label = offset + 1 < length ? data[offset + 1] : -1;
        std::int64_t fixedPart = 0;
        const char* name = nullptr;
        if (label == 0x01) {
          fixedPart = 15, name = "PlainTextExtension";
        } else if (label == 0xFE) {
          fixedPart = 2, name = "CommentExtension";
        } else if (label == 0xFF) {
          fixedPart = 14, name = "ApplicationExtension";
        } else if (label == 0xF9) {
          if (afterImage) lastGoodEnd = blockStart;
          afterImage = false;
          PrintBlock(diagnostics, blockStart, 8, "graphic control extension");
          offset += 8;
          break;
        } else {
          *damaged = true;
          stop = true;
          break;
        }
        if (afterImage) lastGoodEnd = blockStart;
        afterImage = false;
        offset = SkipSubBlocks(data, length, blockStart + fixedPart);
        PrintBlock(diagnostics, blockStart, offset - blockStart, name);
        break;
      }
      case 0x2C: {
        if (afterImage) lastGoodEnd = blockStart;
        afterImage = true;
        std::int64_t chain = blockStart + 11;
        if (blockStart + 9 < length && (data[blockStart + 9] & 0x80) != 0)
          chain += 3 * (2 << (data[blockStart + 9] & 7));
        offset = SkipSubBlocks(data, length, chain);
        PrintBlock(diagnostics, blockStart, offset - blockStart, "image data");
        break;
      }
      case 0x3B:
        if (diagnostics != nullptr) diagnostics->Trailer(offset);
        offset += 1;
        lastGoodEnd = offset;
        break;
      default: {
        stop = true;
        static constexpr std::uint8_t kZeros[8] = {};
        if (offset + 8 < length && std::memcmp(data + offset, kZeros, 8) == 0) {
          // Padding after the trailer passes only near the end of the data; the quotient is
          // rounded to single precision before the comparison.
          const float share =
              static_cast<float>(static_cast<double>(offset) / static_cast<double>(length));
          if (!(static_cast<double>(share) > 0.95 && data[offset - 1] == 0x3B)) *damaged = true;
        } else {
          *damaged = true;
        }
        break;
      }
    }
  }
  return static_cast<std::int32_t>(repairMode && lastGoodEnd != 0 ? lastGoodEnd : offset);
}

}  // namespace kz
