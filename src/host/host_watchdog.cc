#include "host/host_watchdog.h"

#include <algorithm>

#include "host/host_constants.h"
#include "platform/process.h"
#include "platform/system.h"

namespace kz::host {

namespace {

// A list that cannot be taken has no entries, and counts as the application being gone.
bool ControllingProcessRuns() {
  const auto names = platform::ListProcessNames();
  if (!names.ok()) return false;
  // Exact and case-sensitive: "qxui.exe" does not keep the service alive.
  return std::ranges::any_of(
      names.value(), [](const std::string& name) { return name == kControllingProcessName; });
}

}  // namespace

std::uint32_t HostWatchdog(ChannelContext* context) {
  if (context == nullptr) return 0;
  for (;;) {
    if (!ControllingProcessRuns()) {
      context->channelStopped = true;
      break;
    }
    if (context->channelStopped) break;
    if (stopRequested) {
      context->channelStopped = true;
      break;
    }
    platform::SleepFor(WATCHDOG_PERIOD_MS);
  }
  // channelStopped is set before the worker is woken, so it ends instead of serving a request.
  stopRequested = true;
  (void)context->writeOverEvent.Set();
  return 0;
}

}  // namespace kz::host
