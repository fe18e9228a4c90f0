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

class CJPGAnalyzer final : public IImgAnalyzer {
 public:
  CJPGAnalyzer();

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
  // Without services the damage cannot be rated and the picture is not accepted.
  bool CheckDamageTolerance(const std::uint8_t* data, std::int64_t length,
                            const CheckOptions& options);

  // The input buffer and the work buffer, each unless in use; the damage-tolerance step clears
  // the work buffer before it writes it.
  void ReleaseIdlePages() override;

  // The preview that the last accepting damage-tolerance step found, ImageBufferSize bytes.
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
  // Allocated and zeroed at construction; the damage-tolerance step's quick repair writes here.
  // calloc's zeros cost nothing until a page is written: a check that never gets there does not
  // pay for 50 MiB of zeroing.
  const std::unique_ptr<std::uint8_t, FreeDeleter> workBuffer;
  // Only one damage-tolerance step at a time uses workBuffer.
  std::mutex workLock;
};

}  // namespace kz
