// JSON text for the machine-readable listing: one object per line.
#pragma once

#include <string>
#include <string_view>

namespace kz::cli {

// text (UTF-8) as a quoted JSON string: quote, backslash and control characters escaped, bytes
// that are no valid UTF-8 replaced by U+FFFD, so that every line parses.
std::string JsonString(std::string_view text);

}  // namespace kz::cli
