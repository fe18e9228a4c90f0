// The file road shared by the file-reading analyzers: one input buffer, filled from a file and
// handed to the analyzer's own check or repair.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "analyzers/img_analyzer.h"

namespace kz {

class ImageFileInput {
 public:
  // Reads the file and returns analyzer.CheckData on the bytes read; false when nothing could
  // be read.
  bool CheckFile(IImgAnalyzer& analyzer, const std::u16string& path, std::int64_t fileSize,
                 const CheckOptions& options);
  // Reads the file and returns analyzer.RepairData on the bytes read. False, with nothing read
  // or written, for a null output or a capacity below 10.
  bool RepairFile(IImgAnalyzer& analyzer, const std::u16string& path, std::int64_t fileSize,
                  std::uint8_t* output, std::int64_t* outputSize, std::int32_t* enlargeFlag,
                  std::int32_t fullSearch);

  // The input buffer's pages go back to the system unless a read or its check runs now; every
  // read writes the bytes it hands on.
  void ReleaseIdlePages();

 private:
  // Reads up to fileSize bytes into inputBuffer and stores their number in readCount (left
  // alone when the file cannot be opened). True when at least one byte was read. The caller
  // holds lock.
  bool ReadImageFile(const std::u16string& path, std::int64_t fileSize, std::int64_t* readCount);

  // Allocated by the first read, never cleared, reused by every later one.
  std::unique_ptr<std::uint8_t[]> inputBuffer;
  // Held across the read and the check or repair of those bytes, so that a second file request
  // cannot refill inputBuffer under a running one. In-memory requests never take it.
  std::mutex lock;
};

}  // namespace kz
