// The process-list question the watchdog asks, the same on every backend.
#include "platform/process.h"

namespace kz::platform {

bool IsProcessRunning(std::string_view exactName) {
  const auto names = ListProcessNames();
  if (!names.ok()) return false;
  for (const auto& name : names.value())
    if (name == exactName) return true;
  return false;
}

}  // namespace kz::platform
