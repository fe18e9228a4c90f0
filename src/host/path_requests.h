// Path requests: a copy-data message to the service window names a damaged file; a short-lived
// thread repairs it within a bounded wait, and the window thread publishes what it asked for
// and what came back under the current user's registry key.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/channel_context.h"
#include "platform/window.h"

namespace kz::host {

// What one path request hands to its repair thread and gets back from it. Each request owns
// its slot: a repair that outlives its wait writes into its own slot, which no later request
// reads, and the slot lives as long as the last of the two holders.
struct PathRepairSlot {
  std::u16string path;
  std::u16string result;
};

// Runs on the window thread for every copy-data message; `request` may be null.
void HandlePathRequest(const platform::CopyData* request);

// One file repair through the coordinator; returns 0.
std::uint32_t PathRepairThread(ChannelContext* context, std::shared_ptr<PathRepairSlot> slot);

// Writes fullFileName and fullRepairedFileName under the result key; nothing when the key can
// be neither opened nor created. Both values in one write where the store allows it (POSIX),
// else the second only when the first was written.
void PublishPathResults();

}  // namespace kz::host
