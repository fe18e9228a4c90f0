// The shared-memory channel: a peer puts a request into the named block and signals the
// write-over event; the worker copies the block, has the copy repaired within a bounded wait,
// copies it back when the repair finished, and signals the read-over event when it is ready for
// the next request.
#pragma once

#include <cstdint>

#include "host/channel_context.h"

namespace kz::host {

// The channel cycle, until a stop flag is seen or an event operation fails; returns 0.
std::uint32_t SharedMemoryWorker(ChannelContext* context);

// One in-memory repair of blockCopy, in place; returns 0 whatever the outcome.
std::uint32_t MemoryRepairThread(ChannelContext* context);

}  // namespace kz::host
