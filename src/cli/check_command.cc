#include "cli/check_command.h"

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
#include "platform/terminal.h"

namespace kz::cli {
namespace {

struct CheckItem {
  BatchEntry entry;
  FileCheckResult result;
  ReportPictures pictures;
  RepairNote repair;
};

// For the report: the damaged picture, and what a repair would recover from it (not enlarged,
// not written).
void Illustrate(CheckWorker& worker, RepairBuffers& buffers, CheckItem& item) {
  std::string why;
  std::optional<RecoveredPicture> recovered;
  try {
    recovered = RecoverPicture(worker, item.result.kind, buffers, nullptr, &why);
  } catch (const std::bad_alloc&) {
    why = "not enough memory to repair it";
  }
  item.repair.state = recovered ? "recoverable" : "not-repaired";
  item.repair.why = why;
  std::span<const std::uint8_t> bytes;
  if (recovered) {
    bytes = recovered->bytes;
    item.repair.bytes = bytes.size();
  }
  item.pictures = MakeReportPictures(item.result.kind, worker.Data(), bytes);
}

}  // namespace

int RunCheck(std::span<const std::string> args) {
  const auto options = ParseBatchOptions(args, BatchCommand::kCheck);
  if (!options) return kExitUsage;
  const std::size_t jobs = WorkerCount(*options);
  std::vector<std::unique_ptr<CheckWorker>> workers;
  for (std::size_t w = 0; w < jobs; ++w) workers.push_back(std::make_unique<CheckWorker>());
  std::vector<RepairBuffers> buffers(jobs);

  const bool report = options->reportFile.has_value();
  FileCheckOptions checkOptions;
  checkOptions.strict = options->strict;
  checkOptions.describe = options->json || report;
  checkOptions.blockLines = !options->json;
  checkOptions.deep = options->deep;
  WalkOptions walkOptions;
  walkOptions.recursive = options->recursive;
  walkOptions.followLinks = options->followLinks;

  const auto start = std::chrono::steady_clock::now();
  BatchTally tally;
  HtmlReport page;
  int exitCode = kExitOk;
  ProgressLine progress(platform::StandardErrorIsTerminal());

  BatchCallbacks<CheckItem> callbacks;
  callbacks.walk = [&](const std::function<void(BatchEntry)>& take) {
    WalkPaths(options->paths, walkOptions, take);
  };
  callbacks.work = [&](std::size_t w, BatchEntry entry) {
    CheckItem item;
    item.result = workers[w]->Check(entry, checkOptions);
    if (report && item.result.verdict == Verdict::kDamaged)
      Illustrate(*workers[w], buffers[w], item);
    item.entry = std::move(entry);
    return item;
  };
  callbacks.take = [&](CheckItem& item) {
    progress.Clear();
    const FileCheckResult& result = item.result;
    tally.Count(result);
    if (result.verdict == Verdict::kUnreadable) exitCode = kExitUsage;
    // A suspect picture counts as damaged for the exit code.
    const bool bad = result.verdict == Verdict::kDamaged || result.verdict == Verdict::kSuspect;
    if (bad && exitCode == kExitOk) exitCode = kExitDamaged;
    const bool argumentProblem = item.entry.argument && result.verdict == Verdict::kUnreadable;
    if (argumentProblem) ReportArgumentProblem(item.entry, result);
    std::string text;
    if (options->json) {
      text = JsonLine(item.entry, result);
    } else if (!argumentProblem) {
      text = result.blockLines + ListingLine(item.entry, result);
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    if (report) page.Add(item.entry, result, std::move(item.pictures), &item.repair);
  };
  if (progress.shown()) callbacks.tick = [&](const BatchProgress& now) { progress.Draw(now); };
  RunOrderedBatch(jobs, callbacks);
  progress.Clear();

  const auto elapsed = std::chrono::steady_clock::now() - start;
  std::fprintf(stderr, "kzcheck: %s\n", SummaryLine(tally, elapsed).c_str());
  if (report && !page.Write(*options->reportFile, tally, elapsed)) {
    Fail("cannot write the report", *options->reportFile);
    return kExitUsage;
  }
  return exitCode;
}

}  // namespace kz::cli
