// The ANSI code page is the process's own (CP_ACP); bytes that are invalid in it fail the
// conversion instead of turning into replacement characters.
#include "platform/text.h"

#include <windows.h>

#include <climits>

#include "platform/win32/wide.h"

namespace kz::platform {

std::optional<std::u16string> AnsiToUtf16(std::string_view text) {
  // MultiByteToWideChar refuses an empty input, and its lengths are ints.
  if (text.empty()) return std::u16string();
  if (text.size() > INT_MAX) return std::nullopt;
  const int in_size = static_cast<int>(text.size());
  const int size =
      MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), in_size, nullptr, 0);
  if (size <= 0) return std::nullopt;
  std::u16string out(static_cast<std::size_t>(size), u'\0');
  if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), in_size,
                          win32::Wide(out.data()), size) != size)
    return std::nullopt;
  return out;
}

}  // namespace kz::platform
