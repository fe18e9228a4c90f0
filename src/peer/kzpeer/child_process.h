// What kzpeer needs of its own process beyond the platform port: the process name that the
// service's watchdog looks for, running a command and waiting for it, and waiting for an
// interrupt. kzpeer plays a peer on this machine only, so these stay beside it.
#pragma once

#include <string>
#include <vector>

namespace kz::peer {

// Blocks SIGINT and SIGTERM for this thread and every thread started later, so that they are
// taken by WaitForInterrupt and RunCommand instead of ending the process. Call first in main.
void BlockInterrupts();

// Renames this process (its main thread) as the process list shows it. False on failure.
bool TakeProcessName(const std::string& name);

// Runs argv (searched on PATH) with default signal handling and waits for it; an interrupt
// received meanwhile is passed on to it. Returns its exit code, 128 + signal when killed, or -1
// with `error` filled when it cannot be started.
int RunCommand(const std::vector<std::string>& argv, std::string& error);

// Waits until SIGINT or SIGTERM arrives.
void WaitForInterrupt();

}  // namespace kz::peer
