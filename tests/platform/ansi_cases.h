// Texts of the ANSI code page and what they convert to, for the code page of each system.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kz::platform {

struct AnsiCase {
  std::string ansi;
  std::optional<std::u16string> utf16;  // nullopt: the conversion fails
};

std::vector<AnsiCase> AnsiCodePageCases();

}  // namespace kz::platform
