// Interrupts on Win32: a console control handler that signals one manual-reset event.
#include "platform/interrupt.h"

#include <windows.h>

#include <atomic>

namespace kz::platform {
namespace {

std::atomic<HANDLE> interrupted{nullptr};

BOOL WINAPI OnConsoleControl(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT && type != CTRL_CLOSE_EVENT) return FALSE;
  if (const HANDLE event = interrupted.load()) SetEvent(event);
  return TRUE;
}

}  // namespace

void CatchInterrupts() {
  if (interrupted.load() == nullptr) interrupted = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

void WaitForInterrupt() {
  const HANDLE event = interrupted.load();
  // Without CatchInterrupts an interrupt ends the process: waiting for it is waiting forever.
  if (event == nullptr) {
    for (;;) Sleep(INFINITE);
  }
  WaitForSingleObject(event, INFINITE);
}

void KeepRunningPastFileSizeLimit() {}

}  // namespace kz::platform
