// Reading an integer from a settings file in the INI format, with the semantics of
// GetPrivateProfileIntA.
//
// Contract of ReadProfileInt(section, key, defaultValue, path):
// - The file is read on every call; nothing is cached. It is a sequence of lines; a line
//   "[name]" begins the section `name`, and a line "key=value" inside a section is an entry.
//   Names and values are taken with the spaces and tabs around them removed; lines of any other
//   form (comments beginning with ';' among them) are skipped. Lines may end in CR LF.
// - Section and key names compare case-insensitively (ASCII letters). The first section of that
//   name and the first entry of that key within it count.
// - `defaultValue` is returned when the file cannot be opened, or has no such section or key, or
//   when the value is empty (the Win32 behaviour; 16-bit Windows gave 0 there).
// - Otherwise the value becomes an integer as the system's string-to-integer routine converts it
//   with base 0 (RtlCharToInteger, documented): one pair of matching quotes around the whole
//   value is dropped (as GetPrivateProfileString drops it); leading blanks are skipped; an
//   optional '+' or '-' follows; then a prefix "0x" selects hexadecimal, "0o" octal, "0b" binary,
//   else decimal; the digits valid for that base are read up to the first character that is not
//   one. Text with no such digits gives 0 ("55zz" gives 55, "zz" gives 0). The digits are summed
//   modulo 2^32, and a '-' negates the result, modulo 2^32 too.
// - The result is the 32-bit value that Win32 returns as UINT, read as signed: "-5" gives -5,
//   and "4294967295" gives -1, exactly what a caller comparing the UINT as an int sees.
// Win32: GetPrivateProfileIntA itself. POSIX: the rules above, implemented here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kz::platform {

// `path` is ANSI text (UTF-8 on POSIX), as the ANSI call takes it.
std::int32_t ReadProfileInt(std::string_view section, std::string_view key,
                            std::int32_t defaultValue, const std::string& path);

// The value-to-integer rule alone (the text after '=', blanks not yet removed), for tests.
std::int32_t ProfileTextToInt(std::string_view value);

}  // namespace kz::platform
