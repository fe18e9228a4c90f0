/*
 * Runs the repair command in one of two forms. RunRepair hands arguments without "-o" to
 * RunBatchRepair; otherwise it parses one FILE and one OUT and calls Repair, which checks the
 * paths, repairs into a memory buffer and then writes OUT. Result lines go to standard output, and
 * the return values serve as exit codes.
 */
#include "cli/repair_command.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>

#include "analyzers/analyzer_registry.h"
#include "analyzers/image_kind.h"
#include "cli/batch_repair_command.h"
#include "cli/cli_common.h"
#include "platform/file.h"

namespace kz::cli {
namespace {

int Repair(const std::string& name, const std::string& outName) {
  const auto path = PathArgument(name.c_str());
  const auto outPath = PathArgument(outName.c_str());
  if (!path || !outPath) return kExitUsage;
  const auto size = MeasureFile(name, *path);
  if (!size) return kExitUsage;
  auto output = std::make_unique_for_overwrite<std::uint8_t[]>(ImageBufferSize);
  // Holds the buffer's capacity before the call and the picture's length after a successful one.
  std::int64_t outputSize = ImageBufferSize;
  std::int32_t enlargeFlag = 1;
  const bool repaired = AnalyzerRegistry::Instance().RepairFileByPath(*path, *size, output.get(),
                                                                      &outputSize, &enlargeFlag, 1);
  std::fflush(stdout);
  if (!repaired) {
    std::printf("not-repaired\n");
    return kExitDamaged;
  }
  // Opened only now, so a picture that cannot be repaired leaves OUT untouched.
  auto file = platform::File::Open(*outPath, platform::FileMode::kWriteBinary);
  if (!file.ok()) {
    Fail("cannot create", outName);
    return kExitUsage;
  }
  const auto bytes = std::as_bytes(std::span(output.get(), static_cast<std::size_t>(outputSize)));
  if (!file->Write(bytes).ok() || !file->Close().ok()) {
    // A partial copy would pass for a repaired picture.
    (void)platform::RemoveFile(*outPath);
    Fail("cannot write", outName);
    return kExitUsage;
  }
  std::printf("repaired\t%lld\tenlarge=%d\n", static_cast<long long>(outputSize),
              static_cast<int>(enlargeFlag));
  return kExitOk;
}

}  // namespace

// One "-o" anywhere selects the single-file form, so a batch cannot contain a path spelled exactly
// "-o".
int RunRepair(std::span<const std::string> args) {
  // "-o OUT" is the single-file form; everything else is a batch over PATH...
  if (std::find(args.begin(), args.end(), "-o") == args.end()) return RunBatchRepair(args);
  std::optional<std::string> file;
  std::optional<std::string> out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-o") {
      if (i + 1 >= args.size() || out) {
        Fail("repair", "-o needs one OUT (see --help)");
        return kExitUsage;
      }
      // Consumes the word after "-o", so the loop does not take OUT for FILE.
      out = args[++i];
    } else if (!file) {
      file = args[i];
    } else {
      Fail("repair", "takes one FILE (see --help)");
      return kExitUsage;
    }
  }
  if (!file || !out) {
    Fail("repair", "needs FILE and -o OUT (see --help)");
    return kExitUsage;
  }
  return Repair(*file, *out);
}

}  // namespace kz::cli
