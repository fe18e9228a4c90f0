/*
 * Tells a console on standard error from a file or pipe, for which GetConsoleMode fails.
 */
#include "platform/terminal.h"

#include <windows.h>

namespace kz::platform {

bool StandardErrorIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

}  // namespace kz::platform
