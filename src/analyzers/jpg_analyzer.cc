/*
 * Decides whether a JPEG is damaged and owns the buffers this takes. File calls go through input_,
 * which is handed this analyzer, while the data check runs in stages: a header test, a decode test
 * and, in preview mode only, the damage-tolerance step. The public checks take their options from
 * OptionsFromField and forward to the With variants.
 */
#include "analyzers/jpg_analyzer.h"

#include <cstring>
#include <new>

#include "analyzers/image_kind.h"
#include "analyzers/jpeg_decode.h"
#include "analyzers/jpeg_header.h"
#include "analyzers/jpeg_signatures.h"
#include "platform/idle_memory.h"

namespace kz {

namespace {

// Must come from the malloc family, since FreeDeleter releases it with std::free.
std::uint8_t* ZeroedBuffer(std::size_t size) {
  auto* buffer = static_cast<std::uint8_t*>(std::calloc(size, 1));
  if (buffer == nullptr) throw std::bad_alloc();
  return buffer;
}

}  // namespace

bool JpegCheckExamines(const std::uint8_t* data, std::int64_t length) {
  // The identifier test reads bytes 6 to 9, hence the minimum of 10.
  if (data == nullptr || length < 10) return false;
  bool known = false;
  for (const JpegSignature& signature : HeaderSignatures) {
    if (std::memcmp(data, signature.bytes.data(), 4) == 0) known = true;
  }
  return known && (IdentifierIs(data + 6, "JFIF") || IdentifierIs(data + 6, "Exif"));
}

CJPGAnalyzer::CJPGAnalyzer(PreviewChecks previewChecks)
    : workBuffer(previewChecks == PreviewChecks::kSupported
                     ? ZeroedBuffer(static_cast<std::size_t>(ImageBufferSize))
                     : nullptr) {}

void CJPGAnalyzer::ReleaseIdlePages() {
  input_.ReleaseIdlePages();
  if (!workBuffer) return;  // an analyzer made without one
  // Only tried, not waited for: while a damage-tolerance step holds the lock the buffer is in use,
  // and its pages are left alone.
  const std::unique_lock guard(workLock, std::try_to_lock);
  if (!guard.owns_lock()) return;
  platform::ReleasePrivatePages(
      {reinterpret_cast<std::byte*>(workBuffer.get()), static_cast<std::size_t>(ImageBufferSize)});
}

bool CJPGAnalyzer::CheckFile(std::u16string path, std::int64_t fileSize) {
  return CheckFileWith(std::move(path), fileSize, OptionsFromField());
}

bool CJPGAnalyzer::CheckFileWith(std::u16string path, std::int64_t fileSize,
                                 const CheckOptions& options) {
  return input_.CheckFile(*this, path, fileSize, options);
}

bool CJPGAnalyzer::CheckData(const std::uint8_t* data, std::int64_t length) {
  return CheckDataWith(data, length, OptionsFromField());
}

bool CJPGAnalyzer::CheckDataWith(const std::uint8_t* data, std::int64_t length,
                                 const CheckOptions& options) {
  // True means that no damage was found, which includes data the check does not examine, such as
  // null or fewer than 10 bytes.
  if (!JpegCheckExamines(data, length)) return true;
  if (!DecodeFails(data, static_cast<std::uint32_t>(length))) return true;
  if (options.previewMode) return CheckDamageTolerance(data, length, options);
  return false;
}

bool CJPGAnalyzer::RepairFile(std::u16string path, std::int64_t fileSize, std::uint8_t* output,
                              std::int64_t* outputSize, std::int32_t* enlargeFlag,
                              std::int32_t fullSearch) {
  return input_.RepairFile(*this, path, fileSize, output, outputSize, enlargeFlag, fullSearch);
}

}  // namespace kz
