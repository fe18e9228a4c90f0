// Threads of the service that may outlive the wait of whoever started them: repair threads that
// overran their time-out, and a worker or watchdog whose partner could not be started. Teardown
// frees the channel objects and the coordinator's buffers, so it first waits for every thread
// kept here.
#pragma once

#include <chrono>
#include <memory>

#include "platform/thread.h"

namespace kz::host {

// Keeps `thread` until it has finished and teardown has looked at it. Safe from any thread.
void KeepUntilTeardown(std::shared_ptr<const platform::Thread> thread);

// Waits for every kept thread, at most `timeout` in all; kFinished when all have ended.
platform::WaitResult WaitForOutstandingThreads(std::chrono::milliseconds timeout);

}  // namespace kz::host
