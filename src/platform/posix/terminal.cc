#include <unistd.h>

#include "platform/terminal.h"

namespace kz::platform {

bool StandardErrorIsTerminal() {
  return isatty(STDERR_FILENO) == 1;
}

}  // namespace kz::platform
