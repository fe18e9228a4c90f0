/*
 * Checks the named files one after another and prints a verdict with the name for those that can
 * be measured. Each argument passes through PathArgument and MeasureFile, which print their own
 * error lines, then through the registry's analyzer for its kind. With --deep, an intact JPEG gets
 * a second look at its content. The exit code keeps the worst outcome over all files.
 */
#include "cli/check_command.h"

#include <cstdio>
#include <string>

#include "analyzers/analyzer_registry.h"
#include "analyzers/image_kind.h"
#include "cli/cli_common.h"
#include "cli/deep_check.h"

namespace kz::cli {

int RunCheck(std::span<const std::string> args) {
  bool deep = false;
  // Recognised only as the first word; anywhere later it is taken for a file name.
  if (!args.empty() && args.front() == "--deep") {
    deep = true;
    args = args.subspan(1);
  }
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
    std::string verdict = "unsupported";
    // A camera RAW file is recognised but cannot be examined: its analyzer fails every check,
    // which would read as damage.
    if (analyzer != nullptr && kind != ImageKind::Raw) {
      analyzer->previewMode = false;
      CheckOptions options;  // previewMode false, no damage-tolerance services
      verdict = analyzer->CheckFile(*path, *size, options) ? "intact" : "damaged";
    }
    if (deep && kind == ImageKind::Jpeg && verdict == "intact") {
      // The suspect verdict carries its own tab, so such a line has three fields, as in suspect,
      // 120/800 and the name.
      if (const auto found = FindContentBreak(*path, *size)) verdict = SuspectVerdict(*found);
    }
    // Moves the code only from 0 to 1, so an earlier 2 for an unusable argument stays, and a later
    // one still replaces 1.
    if (verdict != "intact" && verdict != "unsupported" && exitCode == kExitOk) {
      exitCode = kExitDamaged;
    }
    std::printf("%s\t%s\n", verdict.c_str(), name.c_str());
    std::fflush(stdout);
  }
  return exitCode;
}

}  // namespace kz::cli
