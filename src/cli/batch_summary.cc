/*
 * Turns the counts and timings of a batch into text for standard error. BatchTally::Count collects
 * one result at a time, and SummaryLine formats the totals once the run is over. ProgressLine
 * redraws a single line in place: Draw and Clear share width_, the length of the text now on
 * screen, so that either can blank exactly what the last Draw left.
 */
#include "cli/batch_summary.h"

#include <cstdio>

namespace kz::cli {
namespace {

double Seconds(std::chrono::steady_clock::duration elapsed) {
  return std::chrono::duration<double>(elapsed).count();
}

}  // namespace

void BatchTally::Count(const FileCheckResult& result) {
  switch (result.verdict) {
    case Verdict::kIntact:
      ++intact;
      break;
    case Verdict::kDamaged:
      ++damaged;
      break;
    case Verdict::kSuspect:
      ++suspect;
      break;
    case Verdict::kUnsupported:
      ++unsupported;
      break;
    case Verdict::kUnreadable:
      ++unreadable;
      break;
  }
  // Bytes of unsupported and unreadable files would inflate the speed, as they were listed but not
  // checked.
  if (result.verdict != Verdict::kUnsupported && result.verdict != Verdict::kUnreadable)
    bytesChecked += result.bytes;
}

std::string SummaryLine(const BatchTally& tally, std::chrono::steady_clock::duration elapsed) {
  const double seconds = Seconds(elapsed);
  // A megabyte is 1,000,000 bytes here: 150,000,000 bytes in 2 s give 75.0 MB/s. A zero duration
  // gives 0 instead of a division by zero.
  const double rate = seconds > 0 ? static_cast<double>(tally.bytesChecked) / 1e6 / seconds : 0;
  char suspect[40] = "";
  if (tally.suspect > 0) std::snprintf(suspect, sizeof suspect, ", %zu suspect", tally.suspect);
  char line[256];
  std::snprintf(line, sizeof line,
                "%zu checked: %zu intact, %zu damaged%s, %zu unsupported, %zu unreadable, %.2f s, "
                "%.1f MB/s",
                tally.Listed(), tally.intact, tally.damaged, suspect, tally.unsupported,
                tally.unreadable, seconds, rate);
  return line;
}

void ProgressLine::Draw(const BatchProgress& progress) {
  if (!shown_) return;
  const double seconds = Seconds(progress.elapsed);
  const double rate = seconds > 0 ? static_cast<double>(progress.bytesDone) / 1e6 / seconds : 0;
  char left[32] = "?";
  // While the walk still runs, the total keeps growing and no estimate is possible, so "?" stays.
  // Afterwards the average pace so far is projected: 200 MB done in 10 s with 1,900 MB to go gives
  // 95 s, shown as 1:35.
  if (progress.walkEnded && progress.bytesDone > 0 && seconds > 0) {
    const double perByte = seconds / static_cast<double>(progress.bytesDone);
    const auto remaining = static_cast<long long>(
        perByte * static_cast<double>(progress.bytesFound - progress.bytesDone) + 0.5);
    std::snprintf(left, sizeof left, "%lld:%02lld", remaining / 60, remaining % 60);
  }
  char text[160];
  const int length =
      std::snprintf(text, sizeof text, "%zu/%zu%s files, %.1f MB/s, %s left", progress.done,
                    progress.found, progress.walkEnded ? "" : "+", rate, left);
  // A negative length means formatting failed and counts as nothing drawn. If the last line had 60
  // characters and this one has 52, eight spaces cover the rest.
  const auto drawn = static_cast<std::size_t>(length > 0 ? length : 0);
  // Spaces over the rest of a longer previous line: not every console knows erase sequences.
  std::fprintf(stderr, "\r%s%*s", text, static_cast<int>(width_ > drawn ? width_ - drawn : 0), "");
  std::fflush(stderr);
  width_ = drawn;
}

// Does nothing when no line is on screen, so callers may call it before any output.
void ProgressLine::Clear() {
  if (!shown_ || width_ == 0) return;
  std::fprintf(stderr, "\r%*s\r", static_cast<int>(width_), "");
  std::fflush(stderr);
  width_ = 0;
}

}  // namespace kz::cli
