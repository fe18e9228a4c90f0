/*
 * Reads the words after check or repair into a BatchOptions and settles how many workers to start.
 * Parsing is one pass from left to right, with paths and options in any mix. The first bad word
 * prints an error and ends it with nullopt, so a caller never gets half-read options.
 */
#include "cli/batch_options.h"

#include <charconv>
#include <thread>

#include "cli/cli_common.h"

namespace kz::cli {
namespace {

// The most workers a run starts: beyond this, more threads only cost memory.
constexpr std::size_t kMostJobs = 256;

}  // namespace

std::optional<BatchOptions> ParseBatchOptions(std::span<const std::string> args,
                                              BatchCommand command) {
  const char* const name = command == BatchCommand::kCheck ? "check" : "repair";
  const bool check = command == BatchCommand::kCheck;
  BatchOptions options;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // An empty word and a lone - count as paths; after -- so does everything, even a word like -r.
    if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
      options.paths.push_back(arg);
      continue;
    }
    // The option's value: the next word, which must be there.
    auto value = [&]() -> const std::string* {
      if (i + 1 >= args.size()) {
        Fail(name, arg + " needs a value (see --help)");
        return nullptr;
      }
      // Moving i here keeps the loop from reading the value again as a path or option. The word is
      // taken as it is, even when it starts with a dash.
      return &args[++i];
    };
    if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "-r" || arg == "--recursive") {
      options.recursive = true;
    } else if (arg == "--follow") {
      options.followLinks = true;
    } else if (arg == "--jobs" || arg == "-j") {
      const std::string* text = value();
      if (text == nullptr) return std::nullopt;
      std::size_t jobs = 0;
      const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), jobs);
      // The whole word must be a number: 8x stops before its end and is refused. 0 is refused too,
      // because in BatchOptions it means one worker per core.
      if (error != std::errc() || end != text->data() + text->size() || jobs < 1 ||
          jobs > kMostJobs) {
        Fail(name, "--jobs takes a number from 1 to " + std::to_string(kMostJobs));
        return std::nullopt;
      }
      options.jobs = jobs;
    } else if (arg == "--report") {
      const std::string* text = value();
      if (text == nullptr) return std::nullopt;
      options.reportFile = *text;
    } else if (check && arg == "--json") {
      // Options of one command only are matched together with the command: --json given to repair
      // fits no branch and is reported as unknown.
      options.json = true;
    } else if (check && arg == "--strict") {
      options.strict = true;
    } else if (check && arg == "--deep") {
      options.deep = true;
    } else if (!check && arg == "--dry-run") {
      options.dryRun = true;
    } else if (!check && arg == "--out-dir") {
      const std::string* text = value();
      if (text == nullptr) return std::nullopt;
      options.outDir = *text;
    } else {
      Fail(name, "unknown option " + arg + " (see --help)");
      return std::nullopt;
    }
  }
  if (options.paths.empty()) {
    Fail(name,
         check ? "needs at least one FILE (see --help)" : "needs at least one PATH (see --help)");
    return std::nullopt;
  }
  return options;
}

std::size_t WorkerCount(const BatchOptions& options) {
  if (options.jobs != 0) return options.jobs;
  const unsigned cores = std::thread::hardware_concurrency();
  // hardware_concurrency may return 0 when the count is not known; one worker still runs then.
  return cores == 0 ? 1 : std::min<std::size_t>(cores, kMostJobs);
}

}  // namespace kz::cli
