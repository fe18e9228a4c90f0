// The thread that runs the shared-memory worker and the watchdog and ends the message loop once
// both have ended.
#pragma once

#include <cstdint>

namespace kz::host {

std::uint32_t SupervisorThread();

}  // namespace kz::host
