// The JPEG analyzer: a picture with a JFIF or Exif header is damaged when the library cannot
// decode it without a warning; it is repaired by recovering an intact JPEG stream embedded in
// the damaged bytes (a thumbnail or preview).
#pragma once

#include <cstdlib>
#include <memory>
#include <mutex>

#include "analyzers/image_file_input.h"
#include "analyzers/img_analyzer.h"

namespace kz {

// Whether an analyzer can run the preview-mode damage-tolerance step, which needs the work buffer
// (ImageBufferSize bytes, zeroed at construction). One that only ever checks with preview mode
// off, and repairs, goes without it.
enum class PreviewChecks { kSupported, kNotNeeded };

// Whether the check examines a picture with these first bytes at all: at least 10 bytes, SOI
// followed by APP0, APP1 or DQT, and "JFIF" or "Exif" at offset 6. Any other is passed unread.
bool JpegCheckExamines(const std::uint8_t* data, std::int64_t length);

class CJPGAnalyzer final : public IImgAnalyzer {
 public:
  CJPGAnalyzer() : CJPGAnalyzer(PreviewChecks::kSupported) {}
  explicit CJPGAnalyzer(PreviewChecks previewChecks);

  using IImgAnalyzer::CheckData;
  using IImgAnalyzer::CheckFile;

  bool CheckFile(std::u16string path, std::int64_t fileSize) override;
  bool CheckData(const std::uint8_t* data, std::int64_t length) override;
  bool RepairFile(std::u16string path, std::int64_t fileSize, std::uint8_t* output,
                  std::int64_t* outputSize, std::int32_t* enlargeFlag,
                  std::int32_t fullSearch) override;
  // fullSearch 0 is the quick search of a check: the first candidate within the first 2 MiB.
  bool RepairData(const std::uint8_t* data, std::int64_t length, std::uint8_t* output,
                  std::int64_t* outputSize, std::int32_t* enlargeFlag,
                  std::int32_t fullSearch) override;

  // After a failed decode in preview mode: accepts the picture when the library rates its damage
  // at no more than the threshold and the first embedded candidate is judged similar to it.
  // Without services the damage cannot be rated and the picture is not accepted; nor is it by an
  // analyzer made without the work buffer.
  bool CheckDamageTolerance(const std::uint8_t* data, std::int64_t length,
                            const CheckOptions& options);

  // The input buffer and the work buffer, each unless in use; the damage-tolerance step clears
  // the work buffer before it writes it.
  void ReleaseIdlePages() override;

  // The preview that the last accepting damage-tolerance step found, ImageBufferSize bytes; null
  // for an analyzer made without it.
  const std::uint8_t* WorkBuffer() const { return workBuffer.get(); }

 protected:
  bool CheckFileWith(std::u16string path, std::int64_t fileSize,
                     const CheckOptions& options) override;
  bool CheckDataWith(const std::uint8_t* data, std::int64_t length,
                     const CheckOptions& options) override;

 private:
  struct FreeDeleter {
    void operator()(std::uint8_t* p) const { std::free(p); }
  };

  ImageFileInput input_;
  // Allocated and zeroed at construction (unless not needed); the damage-tolerance step's quick
  // repair writes here. calloc's zeros cost nothing until a page is written: a check that never
  // gets there does not pay for 50 MiB of zeroing.
  const std::unique_ptr<std::uint8_t, FreeDeleter> workBuffer;
  // Only one damage-tolerance step at a time uses workBuffer.
  std::mutex workLock;
};

}  // namespace kz
