// Conversions between the UTF-16 texts of the logic and the narrow texts of the OS.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kz::platform {

// Converts text of the ANSI code page to UTF-16 (MultiByteToWideChar with CP_ACP). On POSIX the
// code page is UTF-8; invalid bytes make the conversion fail (nullopt).
std::optional<std::u16string> AnsiToUtf16(std::string_view text);

// Strict UTF-16 to UTF-8; unpaired surrogates fail (nullopt). Used for paths given to POSIX calls.
std::optional<std::string> Utf16ToUtf8(std::u16string_view text);

// Strict UTF-8 to UTF-16, independent of the code page; invalid bytes fail (nullopt).
std::optional<std::u16string> Utf8ToUtf16(std::string_view text);

}  // namespace kz::platform
