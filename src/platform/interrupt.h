// Interrupts of this process (Ctrl+C, a request to terminate) taken by the program instead of
// ending it, for programs that stay until they are interrupted.
//
// Contract:
// - CatchInterrupts() is called once, first in main, before any thread starts. From then on an
//   interrupt no longer ends the process: WaitForInterrupt() returns when one has arrived (or
//   had arrived since the call), and RunAndWait passes it on to its child.
// POSIX: SIGINT and SIGTERM blocked in every thread (pthread_sigmask), taken by sigwait.
// Win32: SetConsoleCtrlHandler with a handler that signals a manual-reset event for Ctrl+C,
// Ctrl+Break and the console's close; WaitForSingleObject on that event.
#pragma once

namespace kz::platform {

void CatchInterrupts();
void WaitForInterrupt();

}  // namespace kz::platform
