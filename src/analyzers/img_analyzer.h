// The interface every format analyzer implements. Checks return true when there is nothing to
// repair; repairs return true when a result was written. Nothing here throws except
// std::bad_alloc when memory is exhausted.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace kz {

class IDamageToleranceServices;

// The mode of one check, handed down with the call so that a file check and an in-memory check
// running on one analyzer at the same moment each keep their own.
struct CheckOptions {
  bool previewMode = false;
  // The 8 bytes of the in-memory request's id, for the preview notifications of the check.
  std::uint64_t requestId = 0;
  // Null: no services; a failed decode in preview mode is then reported as damage.
  IDamageToleranceServices* services = nullptr;
};

class IImgAnalyzer {
 public:
  IImgAnalyzer() = default;
  IImgAnalyzer(const IImgAnalyzer&) = delete;
  IImgAnalyzer& operator=(const IImgAnalyzer&) = delete;

  // Slots 0 to 4, in this order.
  virtual ~IImgAnalyzer() = default;
  virtual bool CheckFile(std::u16string path, std::int64_t fileSize) = 0;
  virtual bool CheckData(const std::uint8_t* data, std::int64_t length) = 0;
  virtual bool RepairFile(std::u16string path, std::int64_t fileSize, std::uint8_t* output,
                          std::int64_t* outputSize, std::int32_t* enlargeFlag,
                          std::int32_t fullSearch) = 0;
  virtual bool RepairData(const std::uint8_t* data, std::int64_t length, std::uint8_t* output,
                          std::int64_t* outputSize, std::int32_t* enlargeFlag,
                          std::int32_t fullSearch) = 0;

  // Checks with an explicit mode. The two-argument forms above build their options from
  // previewMode; these take them from the caller. Non-virtual, so that on every ABI the slots
  // they reach come after the four above.
  bool CheckFile(std::u16string path, std::int64_t fileSize, const CheckOptions& options) {
    return CheckFileWith(std::move(path), fileSize, options);
  }
  bool CheckData(const std::uint8_t* data, std::int64_t length, const CheckOptions& options) {
    return CheckDataWith(data, length, options);
  }

  // Starts true; the caller writes it before each check. Atomic so that a write racing a
  // two-argument check is no data race; a caller that needs its own mode passes CheckOptions.
  std::atomic<bool> previewMode{true};

 protected:
  virtual bool CheckFileWith(std::u16string path, std::int64_t fileSize,
                             const CheckOptions& options) = 0;
  virtual bool CheckDataWith(const std::uint8_t* data, std::int64_t length,
                             const CheckOptions& options) = 0;

  CheckOptions OptionsFromField() const {
    CheckOptions options;
    options.previewMode = previewMode.load();
    return options;
  }

 public:
  // Hands the pages of the analyzer's own buffers back to the system, skipping any buffer that
  // a call is using now; the buffers stay usable. The last slot, after all of the above.
  virtual void ReleaseIdlePages() {}
};

}  // namespace kz
