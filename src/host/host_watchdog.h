// The watchdog that keeps the service from outliving its controlling application.
#pragma once

#include <cstdint>

#include "host/channel_context.h"

namespace kz::host {

// Polls the process list every WATCHDOG_PERIOD_MS for "QXUI.exe"; when it is gone, or a stop
// flag is set, sets both flags, wakes the shared-memory worker and returns 0.
std::uint32_t HostWatchdog(ChannelContext* context);

}  // namespace kz::host
