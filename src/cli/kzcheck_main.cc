// kzcheck: the analyzers on the command line, to check or rescue pictures without the service.
//   kzcheck check PATH...        one line per file: intact, damaged or unsupported, a tab, the path
//   kzcheck repair FILE -o OUT   writes the repaired picture to OUT
//   kzcheck repair PATH...       repaired copies of every damaged file
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "cli/check_command.h"
#include "cli/cli_common.h"
#include "cli/repair_command.h"

namespace kz::cli {
namespace {

constexpr char kUsage[] =
    "usage: kzcheck check [-r] [--jobs N] [--json] [--strict] [--follow] [--report FILE.html] "
    "PATH...\n"
    "       kzcheck repair FILE -o OUT\n"
    "       kzcheck repair [-r] [--jobs N] [--out-dir DIR] [--dry-run] [--follow]\n"
    "                      [--report FILE.html] PATH...\n"
    "\n"
    "check   checks each file with the analyzer for its extension and prints one line per file:\n"
    "        intact, damaged or unsupported, a tab, the path. Exit 0 when nothing is damaged,\n"
    "        1 when any file is damaged, 2 on a usage error or an unreadable file.\n"
    "        A folder is checked entry by entry in name order (-r: with its subfolders);\n"
    "        symbolic links inside it are passed over unless --follow. What a walk cannot\n"
    "        read is listed as unreadable, a tab, the reason, a tab, the path; a file beyond\n"
    "        the service's 52432896 bytes is checked by a streaming decode and marked\n"
    "        beyond-limit between verdict and path. --jobs N: N workers (default: one per\n"
    "        core). --json: one JSON object per line instead. --strict: also damaged what\n"
    "        careful readers call so (a GIF cut short or without its trailer, a JPEG the\n"
    "        decoder warns about whatever its first segment). A summary line goes to\n"
    "        standard error, and a progress line while it runs when that is a terminal.\n"
    "repair  FILE -o OUT: recovers what can be saved (a GIF cut after its last complete\n"
    "        frame, a JPEG's embedded thumbnail or preview) and writes it to OUT; prints\n"
    "        repaired, the byte count and enlarge=FLAG (1: a small picture the service\n"
    "        would enlarge), tab-separated, or not-repaired and exits 1. OUT is left alone\n"
    "        when nothing was repaired.\n"
    "        PATH...: every damaged file repaired as the service would (small pictures\n"
    "        enlarged through the library in kzcheck's folder), the copy named\n"
    "        NAME_Repaired.EXT (then _0, _1, ...) beside it, or below DIR with the path below\n"
    "        the folder argument kept; never over an existing file. Prints repaired, the\n"
    "        copy and the path (would-repair with --dry-run, which writes nothing), or\n"
    "        not-repaired, the reason and the path; exit 1 when a damaged file was not\n"
    "        repaired.\n"
    "--report FILE.html  a page of the damaged files, each as a decoder shows it beside what\n"
    "        its repair recovers.\n";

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
  const std::span<const std::string> rest(args.begin() + 1, args.end());
  if (args[0] == "check") return RunCheck(rest);
  if (args[0] == "repair") return RunRepair(rest);
  Fail("unknown command", args[0] + " (see --help)");
  return kExitUsage;
}

}  // namespace
}  // namespace kz::cli

int main(int argc, char** argv) {
  return kz::cli::Main(argc, argv);
}
