// Windows under Wine with the test run's locale: code page 1252.
#include "ansi_cases.h"

namespace kz::platform {

std::vector<AnsiCase> AnsiCodePageCases() {
  return {
      {"", u""},
      {"C:\\a\\b.jpg", u"C:\\a\\b.jpg"},
      {"caf\xE9", u"caf\u00E9"},
      {"\x80", u"\u20AC"},
  };
}

}  // namespace kz::platform
