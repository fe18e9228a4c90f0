#include "analyzers/gif_analyzer.h"

#include <cstring>

#include "analyzers/gif_walk.h"

namespace kz {

bool CGIFAnalyzer::CheckFile(std::u16string path, std::int64_t fileSize) {
  return CheckFileWith(std::move(path), fileSize, OptionsFromField());
}

bool CGIFAnalyzer::CheckFileWith(std::u16string path, std::int64_t fileSize,
                                 const CheckOptions& options) {
  return input_.CheckFile(*this, path, fileSize, options);
}

bool CGIFAnalyzer::CheckData(const std::uint8_t* data, std::int64_t length) {
  return CheckDataWith(data, length, OptionsFromField());
}

// The mode is of no concern to the GIF check.
bool CGIFAnalyzer::CheckDataWith(const std::uint8_t* data, std::int64_t length,
                                 const CheckOptions&) {
  bool damaged = false;
  if (observer_ != nullptr) {
    WalkGifBlocks(data, length, &damaged, false, observer_);
  } else {
    ScanGifBlocks(data, length, &damaged, false, diagnostics_);
  }
  return !damaged;
}

bool CGIFAnalyzer::RepairFile(std::u16string path, std::int64_t fileSize, std::uint8_t* output,
                              std::int64_t* outputSize, std::int32_t* enlargeFlag,
                              std::int32_t fullSearch) {
  return input_.RepairFile(*this, path, fileSize, output, outputSize, enlargeFlag, fullSearch);
}

bool CGIFAnalyzer::RepairData(const std::uint8_t* data, std::int64_t length, std::uint8_t* output,
                              std::int64_t* outputSize, std::int32_t* enlargeFlag, std::int32_t) {
  if (output == nullptr || outputSize == nullptr || enlargeFlag == nullptr) return false;
  bool damaged = false;
  const std::int64_t end = observer_ != nullptr
                               ? WalkGifBlocks(data, length, &damaged, true, observer_)
                               : ScanGifBlocks(data, length, &damaged, true, diagnostics_);
  if (end == 0) return false;
  const std::int64_t inputLength = static_cast<std::int32_t>(static_cast<std::uint64_t>(length));
  // The walk ended past the data with no complete stretch behind it (a header or a first image
  // cut short): there is nothing whole to keep, so the repair fails rather than hand back the
  // broken input as a result.
  if (end > inputLength) return false;
  const bool addTrailer = end < inputLength;
  // A result that does not fit is not written at all.
  if (end + (addTrailer ? 1 : 0) > *outputSize) return false;
  std::memcpy(output, data, static_cast<std::size_t>(end));
  *outputSize = end;
  if (addTrailer) {
    output[end] = 0x3B;
    *outputSize += 1;
  }
  *enlargeFlag = 0;
  return true;
}

}  // namespace kz
