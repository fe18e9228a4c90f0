#include "analyzers/analyzer_registry.h"

#include <algorithm>
#include <new>

#include "analyzers/gif_analyzer.h"
#include "analyzers/jpg_analyzer.h"
#include "analyzers/raw_analyzer.h"

namespace kz {
namespace {

char16_t AsciiUpper(char16_t c) {
  return c >= u'a' && c <= u'z' ? c - u'a' + u'A' : c;
}

bool EqualsIgnoringAsciiCase(const std::u16string& text, std::u16string_view lowerCase) {
  if (text.size() != lowerCase.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (AsciiUpper(text[i]) != AsciiUpper(lowerCase[i])) return false;
  }
  return true;
}

// The extension of the last path component as the C runtime's path splitting finds it: after
// a drive letter with its colon and the last '\' or '/', from the last '.' on.
std::u16string ExtensionOfLastComponent(const std::u16string& path) {
  std::size_t componentStart = path.size() >= 2 && path[1] == u':' ? 2 : 0;
  const std::size_t separator = path.find_last_of(u"\\/");
  if (separator != std::u16string::npos) componentStart = std::max(componentStart, separator + 1);
  const std::size_t dot = path.rfind(u'.');
  if (dot == std::u16string::npos || dot < componentStart) return {};
  return path.substr(dot);
}

}  // namespace

AnalyzerRegistry& AnalyzerRegistry::Instance() {
  // Thread-safe one-time creation; a creation that threw is tried again by the next call.
  static AnalyzerRegistry registry;
  return registry;
}

AnalyzerRegistry::AnalyzerRegistry() {
  // An analyzer that cannot be allocated stops the creation: it and the later ones stay missing.
  // The JPEG analyzer's work buffer is another matter: its failure propagates.
  if (auto* jpeg = new (std::nothrow) CJPGAnalyzer()) {
    analyzers.emplace(ImageKind::Jpeg, jpeg);
    if (auto* raw = new (std::nothrow) CRAWAnalyzer()) {
      analyzers.emplace(ImageKind::Raw, raw);
      if (auto* gif = new (std::nothrow) CGIFAnalyzer()) analyzers.emplace(ImageKind::Gif, gif);
    }
  }
  rawExtensions = {u".TIF", u".TIFF", u".EPX", u".NEF", u".NRW", u".ARW", u".CR2", u".SR2", u".RAW",
                   u".RW2", u".DNG",  u".RAF", u".CRW", u".DCR", u".KDC", u".ERF", u".3FR", u".MEF",
                   u".PEF", u".SRW",  u".ORF", u".MRW", u".MDC", u".PTX", u".X3F", u".MOS"};
}

AnalyzerRegistry::~AnalyzerRegistry() {
  // In ascending kind order: JPEG, then RAW, then GIF.
  for (auto& entry : analyzers) entry.second.reset();
}

ImageKind AnalyzerRegistry::ClassifyPath(const std::u16string& path) const {
  if (path.size() < 5) return ImageKind::Unsupported;
  const std::size_t lastDot = path.rfind(u'.');
  if (lastDot == std::u16string::npos) return ImageKind::Unsupported;
  if (path.size() - lastDot > 10) return ImageKind::Unsupported;
  const std::u16string extension = ExtensionOfLastComponent(path);
  if (EqualsIgnoringAsciiCase(extension, u".jpg") || EqualsIgnoringAsciiCase(extension, u".jpeg"))
    return ImageKind::Jpeg;
  if (EqualsIgnoringAsciiCase(extension, u".gif")) return ImageKind::Gif;
  if (IsRawExtension(extension)) return ImageKind::Raw;
  return ImageKind::Unsupported;
}

IImgAnalyzer* AnalyzerRegistry::FindAnalyzer(ImageKind kind) const {
  const auto entry = analyzers.find(kind);
  return entry == analyzers.end() ? nullptr : entry->second.get();
}

bool AnalyzerRegistry::RepairFileByPath(std::u16string path, std::int64_t fileSize,
                                        std::uint8_t* output, std::int64_t* outputSize,
                                        std::int32_t* enlargeFlag, std::int32_t fullSearch) const {
  IImgAnalyzer* const analyzer = FindAnalyzer(ClassifyPath(path));
  if (analyzer == nullptr) return false;
  return analyzer->RepairFile(std::move(path), fileSize, output, outputSize, enlargeFlag,
                              fullSearch);
}

bool AnalyzerRegistry::IsRawExtension(const std::u16string& extension) const {
  if (extension.size() < 4) return false;
  std::u16string upper = extension;
  std::transform(upper.begin(), upper.end(), upper.begin(), AsciiUpper);
  return rawExtensions.contains(upper);
}

void AnalyzerRegistry::ReleaseIdlePages() const {
  for (const auto& [kind, analyzer] : analyzers) analyzer->ReleaseIdlePages();
}

}  // namespace kz
