// The options of a batch run of check or repair, read from the words after the command.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kz::cli {

enum class BatchCommand { kCheck, kRepair };

struct BatchOptions {
  std::vector<std::string> paths;
  bool recursive = false;
  bool followLinks = false;
  std::size_t jobs = 0;                   // 0: one per core
  bool json = false;                      // check only
  bool strict = false;                    // check only
  bool deep = false;                      // check only
  bool dryRun = false;                    // repair only
  std::optional<std::string> outDir;      // repair only
  std::optional<std::string> reportFile;  // an HTML page of the damaged files
};

// nullopt after an error line on standard error.
std::optional<BatchOptions> ParseBatchOptions(std::span<const std::string> args,
                                              BatchCommand command);

// jobs, or the machine's cores when 0.
std::size_t WorkerCount(const BatchOptions& options);

}  // namespace kz::cli
