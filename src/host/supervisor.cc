#include "host/supervisor.h"

#include <memory>

#include "host/channel_context.h"
#include "host/host_constants.h"
#include "host/host_watchdog.h"
#include "host/outstanding_threads.h"
#include "host/shared_memory_channel.h"
#include "platform/named_event.h"
#include "platform/thread.h"
#include "platform/window.h"

namespace kz::host {

std::uint32_t SupervisorThread() {
  ChannelContext& context = TheChannelContext();
  if (!context.channelStopped) {
    auto worker = platform::Thread::Start([&context] { return SharedMemoryWorker(&context); });
    auto watchdog = platform::Thread::Start([&context] { return HostWatchdog(&context); });

    auto rised = platform::NamedEvent::CreateOrOpen(kRisedEventName);
    if (rised.ok()) context.risedEvent = std::move(rised).value();

    if (worker.ok() && watchdog.ok()) {
      const platform::Thread* both[] = {&worker.value(), &watchdog.value()};
      platform::WaitForAll(both);
    } else {
      // One of the two could not be started: the service quits at once. The one that runs is
      // told to stop as the watchdog would tell it, and teardown waits for it before freeing
      // what it uses.
      context.channelStopped = true;
      stopRequested = true;
      if (worker.ok()) (void)context.writeOverEvent.Set();
      if (worker.ok())
        KeepUntilTeardown(std::make_shared<platform::Thread>(std::move(worker).value()));
      if (watchdog.ok())
        KeepUntilTeardown(std::make_shared<platform::Thread>(std::move(watchdog).value()));
    }
  }
  (void)platform::PostWindowMessage(mainWindow, platform::MessageId::kQuit, 0, 0);
  return 0;
}

}  // namespace kz::host
