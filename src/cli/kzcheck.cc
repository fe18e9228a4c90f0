// kzcheck: the analyzers on the command line, to check or rescue pictures without the service.
//   kzcheck check FILE...        one line per file: intact, damaged or unsupported, a tab, the path
//   kzcheck repair FILE -o OUT   writes the repaired picture to OUT
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analyzers/analyzer_registry.h"
#include "analyzers/image_kind.h"
#include "platform/file.h"
#include "platform/text.h"

namespace kz {
namespace {

constexpr int kExitOk = 0;
constexpr int kExitDamaged = 1;
// Also returned for files that cannot be opened, read or written, not just for a wrong command
// line.
constexpr int kExitUsage = 2;

constexpr char kUsage[] =
    "usage: kzcheck check FILE...\n"
    "       kzcheck repair FILE -o OUT\n"
    "\n"
    "check   checks each file with the analyzer for its extension and prints one line per file:\n"
    "        intact, damaged or unsupported, a tab, the path. Exit 0 when nothing is damaged,\n"
    "        1 when any file is damaged, 2 on a usage error or an unreadable file.\n"
    "repair  recovers what can be saved (a GIF cut after its last complete frame, a JPEG's\n"
    "        embedded thumbnail or preview) and writes it to OUT; prints repaired, the byte\n"
    "        count and enlarge=FLAG (1: a small picture the service would enlarge), "
    "tab-separated,\n"
    "        or not-repaired and exits 1. OUT is left alone when nothing was repaired.\n";

// Writes to standard error, so that standard output holds just the result lines. It does not end
// the program; the caller picks the exit code.
void Fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "kzcheck: %s: %s\n", what, detail.c_str());
}

// The size of a readable file no larger than an analyzer reads, or nullopt after an error line.
std::optional<std::int64_t> MeasureFile(const std::string& name, const std::u16string& path) {
  auto file = platform::File::Open(path, platform::FileMode::kReadBinary);
  if (!file.ok()) {
    Fail("cannot open", name);
    return std::nullopt;
  }
  auto size = file->SizeBySeekingToEnd();
  // A directory opens on POSIX but yields no bytes; reading one byte tells a file from it.
  std::byte probe[1];
  // The first handle stands at the end after the seek, so the probe reads through a fresh one.
  auto reread = platform::File::Open(path, platform::FileMode::kReadBinary);
  // An empty file skips the probe, which could not return a byte, and passes with size 0.
  if (!size.ok() || !reread.ok() || (*size > 0 && reread->Read(probe) != 1)) {
    Fail("cannot read", name);
    return std::nullopt;
  }
  // A file of exactly ImageBufferSize bytes still passes.
  if (*size > static_cast<std::uint64_t>(ImageBufferSize)) {
    Fail("larger than the 52432896 bytes an analyzer reads", name);
    return std::nullopt;
  }
  return static_cast<std::int64_t>(*size);
}

// A failed conversion and an empty result both end as nullopt with the error already printed, so
// callers just test the value.
std::optional<std::u16string> PathArgument(const char* argument) {
  auto path = platform::AnsiToUtf16(argument);
  if (!path || path->empty()) Fail("not a usable path", argument);
  return path && !path->empty() ? path : std::nullopt;
}

// A bad file does not stop the run; it gets an error line and no verdict line. The exit code only
// rises: for a damaged, a missing and an intact file in turn it goes 1, 2, 2.
int Check(const std::vector<std::string>& files) {
  AnalyzerRegistry& registry = AnalyzerRegistry::Instance();
  int exitCode = kExitOk;
  for (const std::string& name : files) {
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
    // The kind comes from the path alone, before any content is examined.
    const ImageKind kind = registry.ClassifyPath(*path);
    IImgAnalyzer* const analyzer = registry.FindAnalyzer(kind);
    const char* verdict = "unsupported";
    // A camera RAW file is recognised but cannot be examined: its analyzer fails every check,
    // which would read as damage.
    if (analyzer != nullptr && kind != ImageKind::Raw) {
      // The analyzer belongs to the registry and is not made here, so its mode is set before each
      // check.
      analyzer->previewMode = false;
      CheckOptions options;  // previewMode false, no damage-tolerance services
      verdict = analyzer->CheckFile(*path, *size, options) ? "intact" : "damaged";
    }
    // Raises the code from 0 only, so damage found after an unreadable file does not turn 2 into
    // 1.
    if (std::strcmp(verdict, "damaged") == 0 && exitCode == kExitOk) exitCode = kExitDamaged;
    std::printf("%s\t%s\n", verdict, name.c_str());
    // Flushed per file so that a reader on a pipe sees each verdict as soon as it is known.
    std::fflush(stdout);
  }
  return exitCode;
}

// The order of steps protects OUT: both paths and the input are checked first, and OUT is opened
// only after the repair has succeeded. A picture that cannot be repaired gives exit code 1,
// trouble with a file gives 2.
int Repair(const std::string& name, const std::string& outName) {
  const auto path = PathArgument(name.c_str());
  const auto outPath = PathArgument(outName.c_str());
  if (!path || !outPath) return kExitUsage;
  const auto size = MeasureFile(name, *path);
  if (!size) return kExitUsage;
  // The buffer starts uninitialised, so nothing beyond the length the repair reports may be
  // written out.
  auto output = std::make_unique_for_overwrite<std::uint8_t[]>(ImageBufferSize);
  // Goes in as the room in the buffer and is read afterwards as the length of the repaired
  // picture.
  std::int64_t outputSize = ImageBufferSize;
  std::int32_t enlargeFlag = 1;
  const bool repaired = AnalyzerRegistry::Instance().RepairFileByPath(*path, *size, output.get(),
                                                                      &outputSize, &enlargeFlag, 1);
  std::fflush(stdout);
  if (!repaired) {
    std::printf("not-repaired\n");
    return kExitDamaged;
  }
  auto file = platform::File::Open(*outPath, platform::FileMode::kWriteBinary);
  if (!file.ok()) {
    Fail("cannot create", outName);
    return kExitUsage;
  }
  const auto bytes = std::as_bytes(std::span(output.get(), static_cast<std::size_t>(outputSize)));
  // A failed close counts as a failed write, since buffered bytes may be lost only then.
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

// Picks the command from the first word after the program name. An empty command line prints the
// usage to standard error and fails, while --help prints it to standard output and succeeds.
int Main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }
  if (args[0] == "--help" || args[0] == "-h") {
    std::fputs(kUsage, stdout);
    return kExitOk;
  }
  if (args[0] == "check") {
    if (args.size() < 2) {
      Fail("check", "needs at least one FILE (see --help)");
      return kExitUsage;
    }
    return Check({args.begin() + 1, args.end()});
  }
  if (args[0] == "repair") {
    // Unset means "not given yet", which is how a second FILE or a second -o is noticed.
    std::optional<std::string> file;
    std::optional<std::string> out;
    for (std::size_t i = 1; i < args.size(); ++i) {
      if (args[i] == "-o") {
        if (i + 1 >= args.size() || out) {
          Fail("repair", "-o needs one OUT (see --help)");
          return kExitUsage;
        }
        // Takes the next word whatever it looks like and steps over it. With "repair -o out.gif
        // in.gif", i goes from 1 to 2 here, and the next round takes in.gif as FILE.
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
  Fail("unknown command", args[0] + " (see --help)");
  return kExitUsage;
}

}  // namespace
}  // namespace kz

int main(int argc, char** argv) {
  return kz::Main(argc, argv);
}
