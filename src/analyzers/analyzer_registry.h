// The process-wide registry: one analyzer per format, and the classification of a path into a
// format by its file-name extension. Created completely by the first Instance() call and
// read-only afterwards, so its operations take no lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "analyzers/image_kind.h"
#include "analyzers/img_analyzer.h"

namespace kz {

class AnalyzerRegistry {
 public:
  static AnalyzerRegistry& Instance();

  AnalyzerRegistry(const AnalyzerRegistry&) = delete;
  AnalyzerRegistry& operator=(const AnalyzerRegistry&) = delete;
  ~AnalyzerRegistry();

  // By the extension of the path's last component; never opens the file.
  ImageKind ClassifyPath(const std::u16string& path) const;
  // The analyzer registered for kind, or null.
  IImgAnalyzer* FindAnalyzer(ImageKind kind) const;
  // The RepairFile of the path's analyzer, arguments passed on unchanged; false with nothing
  // written when the path has none.
  bool RepairFileByPath(std::u16string path, std::int64_t fileSize, std::uint8_t* output,
                        std::int64_t* outputSize, std::int32_t* enlargeFlag,
                        std::int32_t fullSearch) const;
  // Every analyzer's ReleaseIdlePages.
  void ReleaseIdlePages() const;
  // extension with its leading dot, compared in upper case.
  bool IsRawExtension(const std::u16string& extension) const;

 private:
  AnalyzerRegistry();

  std::map<ImageKind, std::unique_ptr<IImgAnalyzer>> analyzers;
  std::set<std::u16string> rawExtensions;
};

}  // namespace kz
