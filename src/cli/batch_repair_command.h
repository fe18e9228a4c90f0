// kzcheck repair PATH...: every damaged file in the walk repaired as the service would, the copy
// beside it or below an output folder.
#pragma once

#include <span>
#include <string>

namespace kz::cli {

// ARGS are the words after "repair" (without -o). Returns the process exit code.
int RunBatchRepair(std::span<const std::string> args);

}  // namespace kz::cli
