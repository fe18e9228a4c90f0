// kzcheck salvage: the whole photo back from a damaged JPEG, written to a new file of the caller's.
#pragma once

#include <span>
#include <string>

namespace kz::cli {

// ARGS are the words after "salvage". Returns the process exit code.
int RunSalvage(std::span<const std::string> args);

}  // namespace kz::cli
