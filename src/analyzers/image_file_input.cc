/*
 * Loads an image file into one buffer and runs the calling analyzer's in-memory check or repair on
 * it. The analyzer passes itself in, so control returns to its own data methods while the lock is
 * still held. A failed read yields false, just as a damaged picture does in a check.
 */
#include "analyzers/image_file_input.h"

#include <cstddef>
#include <span>

#include "analyzers/image_kind.h"
#include "platform/file.h"
#include "platform/idle_memory.h"

namespace kz {

bool ImageFileInput::CheckFile(IImgAnalyzer& analyzer, const std::u16string& path,
                               std::int64_t fileSize, const CheckOptions& options) {
  std::lock_guard guard(lock);
  std::int64_t readCount = 0;
  if (!ReadImageFile(path, fileSize, &readCount)) return false;
  // The three-argument overload carries the caller's options through; the two-argument one would
  // rebuild them from previewMode.
  return analyzer.CheckData(inputBuffer.get(), readCount, options);
}

bool ImageFileInput::RepairFile(IImgAnalyzer& analyzer, const std::u16string& path,
                                std::int64_t fileSize, std::uint8_t* output,
                                std::int64_t* outputSize, std::int32_t* enlargeFlag,
                                std::int32_t fullSearch) {
  if (output == nullptr || outputSize == nullptr) return false;
  // On entry *outputSize is the capacity. Testing it before locking spares a refused call the
  // wait.
  if (*outputSize < 10) return false;
  std::lock_guard guard(lock);
  std::int64_t readCount = 0;
  if (!ReadImageFile(path, fileSize, &readCount)) return false;
  return analyzer.RepairData(inputBuffer.get(), readCount, output, outputSize, enlargeFlag,
                             fullSearch);
}

void ImageFileInput::ReleaseIdlePages() {
  // Trying the lock avoids waiting behind a long check; inputBuffer is looked at only once the
  // lock is owned.
  const std::unique_lock guard(lock, std::try_to_lock);
  if (!guard.owns_lock() || !inputBuffer) return;
  platform::ReleasePrivatePages({reinterpret_cast<std::byte*>(inputBuffer.get()),
                                 static_cast<std::size_t>(ImageBufferSize) + 1});
}

bool ImageFileInput::ReadImageFile(const std::u16string& path, std::int64_t fileSize,
                                   std::int64_t* readCount) {
  // One spare byte beyond ImageBufferSize: a read of exactly that size still gets its zero byte.
  if (!inputBuffer)
    inputBuffer = std::make_unique_for_overwrite<std::uint8_t[]>(ImageBufferSize + 1);
  // Must precede the write below: the largest size, 0x3201000, indexes exactly the spare byte.
  // Size 0 passes here but fails at the end, as no byte is read.
  if (fileSize < 0 || fileSize > ImageBufferSize) return false;
  // A complete read is followed by a zero byte; the GIF walk relies on it.
  inputBuffer[static_cast<std::size_t>(fileSize)] = 0;
  auto file = platform::File::Open(path, platform::FileMode::kReadBinary);
  if (!file.ok()) return false;
  // A file shorter than fileSize still counts as read; readCount then bounds what the analyzer is
  // given.
  const std::size_t count = file->Read(std::span(reinterpret_cast<std::byte*>(inputBuffer.get()),
                                                 static_cast<std::size_t>(fileSize)));
  *readCount = static_cast<std::int64_t>(count);
  (void)file->Close();
  return count > 0;
}

}  // namespace kz
