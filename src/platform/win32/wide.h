// UTF-16 texts of the logic as the wide strings of Win32. On Windows wchar_t and char16_t are both
// 16-bit UTF-16 code units, so the text is passed by reinterpreting its buffer, never copied; the
// OS and the C runtime read and write it behind a DLL boundary.
#pragma once

#include <string>

namespace kz::platform::win32 {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Win32 wide strings are UTF-16");

inline const wchar_t* Wide(const std::u16string& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}
inline wchar_t* Wide(char16_t* buffer) {
  return reinterpret_cast<wchar_t*>(buffer);
}

}  // namespace kz::platform::win32
