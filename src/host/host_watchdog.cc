#include "host/host_watchdog.h"

#include "host/controller_presence.h"
#include "host/host_constants.h"
#include "platform/process.h"
#include "platform/system.h"

namespace kz::host {

std::uint32_t HostWatchdog(ChannelContext* context) {
  if (context == nullptr) return 0;
  int failedPolls = 0;
  for (;;) {
    if (ControllingProcessGone(ControllingProcessListed(platform::ListProcessNames), failedPolls)) {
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
