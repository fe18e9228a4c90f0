// kzcheck: the analyzers on the command line, to check or rescue pictures without the service.
//   kzcheck check [--deep] FILE...  one line per file: intact, damaged, suspect or unsupported
//   kzcheck repair FILE -o OUT   writes the repaired picture to OUT
//   kzcheck salvage FILE -o OUT  writes the whole photo, as much of it as is left, to a new OUT
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "cli/check_command.h"
#include "cli/cli_common.h"
#include "cli/repair_command.h"
#include "cli/salvage_command.h"

namespace kz::cli {
namespace {

constexpr char kUsage[] =
    "Usage: kzcheck check [--deep] FILE...\n"
    "  or:  kzcheck repair FILE -o OUT\n"
    "  or:  kzcheck salvage FILE -o OUT [--fill preview|crop|grey]\n"
    "\n"
    "  check      checks each file with the analyzer for its extension and prints one line per\n"
    "             file: intact, damaged or unsupported, a tab, the path. Exit 0 when nothing is\n"
    "             damaged, 1 when any file is damaged, 2 on a usage error or an unreadable file.\n"
    "             --deep: a JPEG the decoder passes but whose content breaks (a misread byte,\n"
    "             a spliced stretch of other data) prints suspect, a tab, ROW/HEIGHT (the first\n"
    "             row that breaks), a tab, the path; it counts as damaged for the exit code.\n"
    "  repair     recovers what can be saved (a GIF cut after its last complete frame, a JPEG's\n"
    "             embedded thumbnail or preview) and writes it to OUT; prints repaired, the byte\n"
    "             count and enlarge=FLAG (1: a small picture the service would enlarge),\n"
    "             tab-separated, or not-repaired and exits 1. OUT is left alone when nothing\n"
    "             was repaired.\n"
    "  salvage    gives back a damaged JPEG at its full size: the rows above the first damaged\n"
    "             one as they are, the rest filled from its best embedded picture (preview, the\n"
    "             default when there is one), cut off (crop, the default otherwise) or as a\n"
    "             decoder shows them (grey). Writes a new OUT (never over an existing file) and\n"
    "             prints salvaged, ROWS_KEPT/HEIGHT and fill=FILL, tab-separated; a changed fill\n"
    "             is noted on standard error. An intact file prints intact and writes nothing\n"
    "             (exit 0); nothing usable prints not-salvaged and the reason (exit 1).\n"
    "  --help     prints this text\n"
    "  --version  prints the version\n";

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
  if (args[0] == "--version") {
    std::puts("kzcheck (KZImgRepair) " KZ_VERSION);
    return kExitOk;
  }
  const std::span<const std::string> rest(args.begin() + 1, args.end());
  if (args[0] == "check") return RunCheck(rest);
  if (args[0] == "repair") return RunRepair(rest);
  if (args[0] == "salvage") return RunSalvage(rest);
  Fail("unknown command", args[0] + " (see --help)");
  return kExitUsage;
}

}  // namespace
}  // namespace kz::cli

int main(int argc, char** argv) {
  return kz::cli::Main(argc, argv);
}
