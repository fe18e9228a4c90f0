#include "cli/check_command.h"

#include <cstdio>
#include <cstring>

#include "analyzers/analyzer_registry.h"
#include "analyzers/image_kind.h"
#include "cli/cli_common.h"

namespace kz::cli {

int RunCheck(std::span<const std::string> args) {
  if (args.empty()) {
    Fail("check", "needs at least one FILE (see --help)");
    return kExitUsage;
  }
  AnalyzerRegistry& registry = AnalyzerRegistry::Instance();
  int exitCode = kExitOk;
  for (const std::string& name : args) {
    const auto path = PathArgument(name.c_str());
    if (!path) {
      exitCode = kExitUsage;
      continue;
    }
    const auto size = MeasureFile(name, *path);
    if (!size) {
      exitCode = kExitUsage;
      continue;
    }
    const ImageKind kind = registry.ClassifyPath(*path);
    IImgAnalyzer* const analyzer = registry.FindAnalyzer(kind);
    const char* verdict = "unsupported";
    // A camera RAW file is recognised but cannot be examined: its analyzer fails every check,
    // which would read as damage.
    if (analyzer != nullptr && kind != ImageKind::Raw) {
      analyzer->previewMode = false;
      CheckOptions options;  // previewMode false, no damage-tolerance services
      verdict = analyzer->CheckFile(*path, *size, options) ? "intact" : "damaged";
    }
    if (std::strcmp(verdict, "damaged") == 0 && exitCode == kExitOk) exitCode = kExitDamaged;
    std::printf("%s\t%s\n", verdict, name.c_str());
    std::fflush(stdout);
  }
  return exitCode;
}

}  // namespace kz::cli
