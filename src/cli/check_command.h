// kzcheck check: a verdict line per file.
#pragma once

#include <span>
#include <string>

namespace kz::cli {

// ARGS are the words after "check". Returns the process exit code.
int RunCheck(std::span<const std::string> args);

}  // namespace kz::cli
