// POSIX: the ANSI code page is UTF-8, and malformed UTF-8 does not convert.
#include "ansi_cases.h"

namespace kz::platform {

std::vector<AnsiCase> AnsiCodePageCases() {
  return {
      {"", u""},
      {"C:\\a\\b.jpg", u"C:\\a\\b.jpg"},
      {"caf\xC3\xA9", u"caf\u00E9"},
      {"\xF0\x9F\x93\xB7", u"\U0001F4F7"},
      {"\xC3", std::nullopt},
      {"a\x80", std::nullopt},
  };
}

}  // namespace kz::platform
