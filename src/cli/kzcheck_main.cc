// kzcheck: the analyzers on the command line, to check or rescue pictures without the service.
//   kzcheck check [--deep] PATH...  one line per file: intact, damaged, suspect or unsupported
//   kzcheck repair FILE -o OUT   writes the repaired picture to OUT
//   kzcheck repair PATH...       repaired copies of every damaged file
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
    "Usage: kzcheck check [-r] [--jobs N] [--json] [--strict] [--deep] [--follow]\n"
    "                     [--report FILE.html] PATH...\n"
    "  or:  kzcheck repair FILE -o OUT\n"
    "  or:  kzcheck repair [-r] [--jobs N] [--out-dir DIR] [--dry-run] [--follow]\n"
    "                      [--report FILE.html] PATH...\n"
    "  or:  kzcheck salvage FILE -o OUT [--fill preview|crop|grey]\n"
    "\n"
    "  check      checks each file with the analyzer for its extension and prints one line per\n"
    "             file: intact, damaged or unsupported, a tab, the path. Exit 0 when nothing is\n"
    "             damaged, 1 when any file is damaged, 2 on a usage error or an unreadable file.\n"
    "             A folder is checked entry by entry in name order; symbolic links inside it\n"
    "             are passed over. What a walk cannot read is listed as unreadable, a tab, the\n"
    "             reason, a tab, the path; a file beyond the service's 52432896 bytes is\n"
    "             checked by a streaming decode and marked beyond-limit between verdict and\n"
    "             path. A summary line goes to standard error, and a progress line while it\n"
    "             runs when that is a terminal.\n"
    "             --deep: a JPEG the decoder passes but whose content breaks (a misread byte,\n"
    "             a spliced stretch of other data) prints suspect, a tab, ROW/HEIGHT (the first\n"
    "             row that breaks), a tab, the path; it counts as damaged for the exit code.\n"
    "  repair     FILE -o OUT: recovers what can be saved (a GIF cut after its last complete\n"
    "             frame, a JPEG's embedded thumbnail or preview) and writes it to OUT; prints\n"
    "             repaired, the byte count and enlarge=FLAG (1: a small picture the service\n"
    "             would enlarge), tab-separated, or not-repaired and exits 1. OUT is left\n"
    "             alone when nothing was repaired.\n"
    "             PATH...: every damaged file repaired as the service would (small pictures\n"
    "             enlarged through the library in kzcheck's folder), the copy named\n"
    "             NAME_Repaired.EXT (then _0, _1, ...) beside it, never over an existing file;\n"
    "             prints repaired, the copy and the path, or not-repaired, the reason and the\n"
    "             path, and exits 1 when a damaged file was not repaired.\n"
    "  salvage    gives back a damaged JPEG at its full size: the rows above the first damaged\n"
    "             one as they are, the rest filled from its best embedded picture (preview, the\n"
    "             default when there is one), cut off (crop, the default otherwise) or as a\n"
    "             decoder shows them (grey). Writes a new OUT (never over an existing file) and\n"
    "             prints salvaged, ROWS_KEPT/HEIGHT and fill=FILL, tab-separated; a changed fill\n"
    "             is noted on standard error. An intact file prints intact and writes nothing\n"
    "             (exit 0); nothing usable prints not-salvaged and the reason (exit 1).\n"
    "  -r, --recursive  walks subfolders too, each one's entries at its place\n"
    "  --jobs N   N workers (default: one per core); the lines keep the walk's order\n"
    "  --follow   follows symbolic links inside folders (a link back up is listed as a loop)\n"
    "  --json     check: one JSON object per line (path, format, verdict, bytes, milliseconds,\n"
    "             detail, beyond_limit, strict_only) instead of the listing\n"
    "  --strict   check: also damaged what careful readers call so (a GIF cut short or\n"
    "             without its trailer, a JPEG the decoder warns about whatever its first\n"
    "             segment)\n"
    "  --out-dir DIR  repair: copies below DIR, the path below the folder argument kept\n"
    "  --dry-run  repair: says what it would write (would-repair, the copy, the path), writes\n"
    "             nothing\n"
    "  --report FILE.html  a page of the damaged files, each as a decoder shows it beside\n"
    "             what its repair recovers\n"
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
