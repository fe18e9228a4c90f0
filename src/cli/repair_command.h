// kzcheck repair: what the service would save from one file, written to a file of the caller's.
#pragma once

#include <span>
#include <string>

namespace kz::cli {

// ARGS are the words after "repair". Returns the process exit code.
int RunRepair(std::span<const std::string> args);

}  // namespace kz::cli
