// The ANSI code page of a POSIX process is taken to be UTF-8.
#include "platform/text.h"

namespace kz::platform {

std::optional<std::u16string> AnsiToUtf16(std::string_view text) { return Utf8ToUtf16(text); }

}  // namespace kz::platform
