// What a batch run counts, the summary line it ends with and the progress line it redraws on a
// terminal, both on standard error.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "cli/file_check.h"
#include "cli/ordered_batch.h"

namespace kz::cli {

struct BatchTally {
  std::size_t intact = 0;
  std::size_t damaged = 0;
  std::size_t suspect = 0;
  std::size_t unsupported = 0;
  std::size_t unreadable = 0;
  std::uint64_t bytesChecked = 0;

  void Count(const FileCheckResult& result);
  std::size_t Listed() const { return intact + damaged + suspect + unsupported + unreadable; }
};

// "N checked: I intact, D damaged, U unsupported, R unreadable, T s, X MB/s", with
// ", S suspect" after the damaged count when a deep look found any.
std::string SummaryLine(const BatchTally& tally, std::chrono::steady_clock::duration elapsed);

// A status line kept in place with carriage returns; shown only when standard error is a
// terminal.
class ProgressLine {
 public:
  explicit ProgressLine(bool shown) : shown_(shown) {}
  bool shown() const { return shown_; }
  void Draw(const BatchProgress& progress);
  // Wipes the line so that other output starts on a clean one.
  void Clear();

 private:
  const bool shown_;
  std::size_t width_ = 0;
};

}  // namespace kz::cli
