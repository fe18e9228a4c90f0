// The entry routine and the hidden window: the window is the address of path requests, and its
// message loop lives as long as the service.
#pragma once

#include <cstdint>

#include "platform/window.h"

namespace kz::host {

// Registers the class, takes the presence mutex, creates the window, starts the supervisor and
// runs the message loop until a quit message or a stop. Returns the process exit code, 0.
int ServiceMain();

// kDestroy: sets stopRequested and posts the quit message. kCopyData: a path request, then the
// publication of its results; 0 in every case. Everything else: default processing.
std::intptr_t ServiceWindowProc(const platform::Message& message);

}  // namespace kz::host
