// What every kzcheck command shares: exit codes, the one-sentence error line, turning an argument
// into a path and measuring the file it names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kz::cli {

constexpr int kExitOk = 0;
constexpr int kExitDamaged = 1;
constexpr int kExitUsage = 2;

// "kzcheck: WHAT: DETAIL" on standard error.
void Fail(const char* what, const std::string& detail);

// The argument in the system's code page as a path, or nullopt after an error line.
std::optional<std::u16string> PathArgument(const char* argument);

// The size of a readable file no larger than an analyzer reads, or nullopt after an error line.
std::optional<std::int64_t> MeasureFile(const std::string& name, const std::u16string& path);

}  // namespace kz::cli
