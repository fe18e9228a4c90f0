/*
 * Walks the given paths, checks what it finds, repairs the damaged files and ends with a summary
 * on standard error. RunBatchRepair settles the output folder and the enhancement library first,
 * because the workers share both through RunSettings. An entry then goes from the walk callback to
 * work, which checks and repairs it with one worker's buffers, and on to take, which prints the
 * outcome and keeps the counts, the exit code and the report page. The file's bytes and the
 * recovered picture stay in that worker's buffers, so report pictures are made before the worker's
 * next file.
 */
#include "cli/batch_repair_command.h"

#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "cli/batch_listing.h"
#include "cli/batch_options.h"
#include "cli/batch_repair.h"
#include "cli/batch_summary.h"
#include "cli/cli_common.h"
#include "cli/file_check.h"
#include "cli/html_report.h"
#include "cli/ordered_batch.h"
#include "cli/tree_walk.h"
#include "platform/file_tree.h"
#include "platform/terminal.h"
#include "platform/text.h"

namespace kz::cli {
namespace {

// What work hands to take for one file. An empty repair.state makes take print the ordinary
// listing line instead of a repair line.
struct RepairItem {
  BatchEntry entry;
  FileCheckResult result;
  RepairNote repair;  // state empty: nothing to repair
  ReportPictures pictures;
};

// Filled in before the batch starts and only read by RepairOne. library is borrowed, so the loaded
// object has to outlive the batch.
struct RunSettings {
  std::optional<std::u16string> outDir;
  const EnhanceLibrary* library = nullptr;
  bool dryRun = false;
  bool report = false;
};

void RepairOne(CheckWorker& worker, RepairBuffers& buffers, const RunSettings& settings,
               RepairItem& item) {
  if (item.result.verdict != Verdict::kDamaged) return;
  std::string why;
  std::optional<RecoveredPicture> recovered;
  try {
    recovered = RecoverPicture(worker, item.result.kind, buffers, settings.library, &why);
  } catch (const std::bad_alloc&) {
    why = "not enough memory to repair it";
  }
  // Stays empty when nothing was recovered, and the report pictures are then made from the damaged
  // bytes alone.
  std::span<const std::uint8_t> bytes;
  if (!recovered) {
    item.repair = {"not-repaired", "", 0, why};
  } else {
    bytes = recovered->bytes;
    const CopyTarget target = TargetFor(item.entry, settings.outDir);
    const std::u16string copy =
        settings.dryRun ? NameForCopy(target) : WriteCopy(target, bytes, &why);
    // NameForCopy gives no reason when it fails, so a dry run supplies its own words; WriteCopy
    // sets why itself.
    if (copy.empty()) {
      item.repair = {"not-repaired", "", 0, settings.dryRun ? "no free name for the copy" : why};
    } else {
      item.repair = {settings.dryRun ? "would-repair" : "repaired",
                     platform::Utf16ToUtf8(copy).value_or("?"), bytes.size(), ""};
    }
  }
  // Runs even when the copy could not be written. It has to happen here, while worker.Data() and
  // the recovered bytes still belong to this file.
  if (settings.report) item.pictures = MakeReportPictures(item.result.kind, worker.Data(), bytes);
}

// Expects a non-empty state. The middle field is the reason for "not-repaired" and the copy's name
// for "repaired" and "would-repair".
std::string RepairLine(const RepairItem& item) {
  const RepairNote& note = item.repair;
  if (note.state == "not-repaired")
    return "not-repaired\t" + note.why + "\t" + item.entry.shown + "\n";
  return note.state + "\t" + note.copy + "\t" + item.entry.shown + "\n";
}

}  // namespace

int RunBatchRepair(std::span<const std::string> args) {
  const auto options = ParseBatchOptions(args, BatchCommand::kRepair);
  if (!options) return kExitUsage;
  RunSettings settings;
  settings.dryRun = options->dryRun;
  settings.report = options->reportFile.has_value();
  WalkOptions walkOptions;
  walkOptions.recursive = options->recursive;
  walkOptions.followLinks = options->followLinks;
  if (options->outDir) {
    settings.outDir = PathArgument(options->outDir->c_str());
    if (!settings.outDir) return kExitUsage;
    // Made at once, so that a walk over a tree that holds it passes it over.
    if (!settings.dryRun) {
      const platform::Status made = platform::MakeDirectory(*settings.outDir);
      // A folder that exists already is fine, but the same code may stand for a plain file of that
      // name, which the query below turns away.
      if (!made.ok() && made.code() != platform::StatusCode::kExists) {
        Fail("cannot make the output folder", *options->outDir);
        return kExitUsage;
      }
    }
    auto facts = platform::QueryFile(*settings.outDir, platform::LinkPolicy::kFollow);
    if (facts.ok() && facts->type == platform::FileType::kDirectory) {
      // The walk knows the output folder by its identity rather than its path, so copies from an
      // earlier run are not taken as input.
      walkOptions.skipFolder = facts->identity;
    } else if (!settings.dryRun || facts.ok()) {
      Fail("not a folder", *options->outDir);
      return kExitUsage;
    }
  }

  // Loaded once, before the workers start: loading and unloading on every thread at once buys
  // nothing for a run that ends anyway.
  const EnhanceLibrary library;
  settings.library = &library;
  const std::size_t jobs = WorkerCount(*options);
  std::vector<std::unique_ptr<CheckWorker>> workers;
  for (std::size_t w = 0; w < jobs; ++w) workers.push_back(std::make_unique<CheckWorker>());
  std::vector<RepairBuffers> buffers(jobs);
  FileCheckOptions checkOptions;
  // Explaining a damaged JPEG costs a second decode, so it is asked for only when a report will
  // show the words.
  checkOptions.describe = settings.report;

  const auto start = std::chrono::steady_clock::now();
  BatchTally tally;
  std::size_t repaired = 0;
  std::size_t notRepaired = 0;
  HtmlReport page;
  int exitCode = kExitOk;
  ProgressLine progress(platform::StandardErrorIsTerminal());

  BatchCallbacks<RepairItem> callbacks;
  callbacks.walk = [&](const std::function<void(BatchEntry)>& take) {
    WalkPaths(options->paths, walkOptions, take);
  };
  // w picks one CheckWorker and one RepairBuffers, and no lock guards them, so two calls with the
  // same w must not overlap.
  callbacks.work = [&](std::size_t w, BatchEntry entry) {
    RepairItem item;
    item.entry = std::move(entry);
    item.result = workers[w]->Check(item.entry, checkOptions);
    RepairOne(*workers[w], buffers[w], settings, item);
    return item;
  };
  // Changes the tally, the counters, the exit code and the page without a lock, so calls must not
  // overlap.
  callbacks.take = [&](RepairItem& item) {
    progress.Clear();
    tally.Count(item.result);
    const bool argumentProblem = item.entry.argument && item.result.verdict == Verdict::kUnreadable;
    // An unreadable file outranks a failed repair: a code of 1 becomes 2 here, while the test
    // further down never lowers 2 to 1. Files that were repaired leave the code at 0.
    if (item.result.verdict == Verdict::kUnreadable) exitCode = kExitUsage;
    std::string text;
    if (argumentProblem) {
      // text stays empty on this path, so the write below puts nothing on standard output.
      ReportArgumentProblem(item.entry, item.result);
    } else if (item.repair.state.empty()) {
      text = ListingLine(item.entry, item.result);
    } else {
      text = RepairLine(item);
      if (item.repair.state == "not-repaired") {
        ++notRepaired;
        if (exitCode == kExitOk) exitCode = kExitDamaged;
      } else {
        ++repaired;
      }
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    if (settings.report) page.Add(item.entry, item.result, std::move(item.pictures), &item.repair);
  };
  if (progress.shown()) callbacks.tick = [&](const BatchProgress& now) { progress.Draw(now); };
  RunOrderedBatch(jobs, callbacks);
  progress.Clear();

  const auto elapsed = std::chrono::steady_clock::now() - start;
  std::fprintf(stderr, "kzcheck: %s, %zu %s, %zu not repaired\n",
               SummaryLine(tally, elapsed).c_str(), repaired,
               settings.dryRun ? "to repair" : "repaired", notRepaired);
  // A report that cannot be written replaces the exit code of the batch, although the copies are
  // already in place.
  if (settings.report && !page.Write(*options->reportFile, tally, elapsed)) {
    Fail("cannot write the report", *options->reportFile);
    return kExitUsage;
  }
  return exitCode;
}

}  // namespace kz::cli
