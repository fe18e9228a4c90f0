// Camera RAW and TIFF files are recognised by their extension but cannot be examined: every
// check and repair fails without opening a file or writing anything.
#pragma once

#include "analyzers/img_analyzer.h"

namespace kz {

class CRAWAnalyzer final : public IImgAnalyzer {
 public:
  using IImgAnalyzer::CheckData;
  using IImgAnalyzer::CheckFile;

  bool CheckFile(std::u16string, std::int64_t) override { return false; }
  bool CheckData(const std::uint8_t*, std::int64_t) override { return false; }
  bool RepairFile(std::u16string, std::int64_t, std::uint8_t*, std::int64_t*, std::int32_t*,
                  std::int32_t) override {
    return false;
  }
  bool RepairData(const std::uint8_t*, std::int64_t, std::uint8_t*, std::int64_t*, std::int32_t*,
                  std::int32_t) override {
    return false;
  }

 protected:
  bool CheckFileWith(std::u16string, std::int64_t, const CheckOptions&) override { return false; }
  bool CheckDataWith(const std::uint8_t*, std::int64_t, const CheckOptions&) override {
    return false;
  }
};

}  // namespace kz
