// The GIF analyzer: judges a GIF by its block structure and repairs it by cutting it after the
// last part known to be complete and closing it with a trailer byte.
#pragma once

#include <cstdio>

#include "analyzers/image_file_input.h"
#include "analyzers/img_analyzer.h"

namespace kz {

class CGIFAnalyzer final : public IImgAnalyzer {
 public:
  // The walk's diagnostic lines go to diagnostics (standard output in the service).
  explicit CGIFAnalyzer(std::FILE* diagnostics = stdout) : diagnostics_(diagnostics) {}

  using IImgAnalyzer::CheckData;
  using IImgAnalyzer::CheckFile;

  bool CheckFile(std::u16string path, std::int64_t fileSize) override;
  bool CheckData(const std::uint8_t* data, std::int64_t length) override;
  bool RepairFile(std::u16string path, std::int64_t fileSize, std::uint8_t* output,
                  std::int64_t* outputSize, std::int32_t* enlargeFlag,
                  std::int32_t fullSearch) override;
  bool RepairData(const std::uint8_t* data, std::int64_t length, std::uint8_t* output,
                  std::int64_t* outputSize, std::int32_t* enlargeFlag,
                  std::int32_t fullSearch) override;

  void ReleaseIdlePages() override { input_.ReleaseIdlePages(); }

 protected:
  bool CheckFileWith(std::u16string path, std::int64_t fileSize,
                     const CheckOptions& options) override;
  bool CheckDataWith(const std::uint8_t* data, std::int64_t length,
                     const CheckOptions& options) override;

 private:
  ImageFileInput input_;
  std::FILE* const diagnostics_;
};

}  // namespace kz
