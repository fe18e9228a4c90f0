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
// - KeepRunningPastFileSizeLimit(): a write beyond the process's file-size limit fails like any
//   short write instead of ending the process, for a program that must take back what it wrote
//   in part. Programs it starts do not inherit this (StartProcess resets every signal).
// POSIX: SIGXFSZ ignored. Win32 has no such limit: nothing to do.
#pragma once

namespace kz::platform {

void CatchInterrupts();
void WaitForInterrupt();
void KeepRunningPastFileSizeLimit();

}  // namespace kz::platform
