// Text for the terminal: UTF-16 texts of the service shown as UTF-8.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/text.h"

namespace kz::peer {

// A text that is not valid UTF-16 is shown with its units as \uXXXX.
inline std::string ToDisplay(std::u16string_view text) {
  if (auto utf8 = platform::Utf16ToUtf8(text)) return *utf8;
  std::string shown;
  for (const char16_t unit : text) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(unit));
    shown += unit < 0x80 ? std::string(1, static_cast<char>(unit)) : std::string(escaped);
  }
  return shown;
}

}  // namespace kz::peer
