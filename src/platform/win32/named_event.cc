// Named manual-reset events on Win32: CreateEventA and the wait calls, with the time-out made to
// mean what the port promises (WaitForSingleObject may end a timed wait a little early).
#include "platform/named_event.h"

#include <windows.h>

#include <algorithm>
#include <string>
#include <utility>

#include "platform/win32/object_name.h"
#include "platform/win32/win32_status.h"

namespace kz::platform {
namespace {

HANDLE Handle(void* object) {
  return static_cast<HANDLE>(object);
}

// One wait of at most `ms`: Ok when signalled, kTimedOut, or the failure.
Status WaitOnce(HANDLE event, DWORD ms) {
  switch (WaitForSingleObject(event, ms)) {
    case WAIT_OBJECT_0:
      return Status::Ok();
    case WAIT_TIMEOUT:
      return Status(StatusCode::kTimedOut, "event wait");
    default:
      return win32::FromWin32Error("WaitForSingleObject event");
  }
}

}  // namespace

Result<NamedEvent> NamedEvent::CreateOrOpen(std::string_view name) {
  if (Status s = win32::CheckObjectName(name); !s.ok()) return s;
  const std::string terminated(name);
  // An existing event is opened in its current state; the initial state applies only to a new one.
  HANDLE handle =
      CreateEventA(nullptr, /*bManualReset=*/TRUE, /*bInitialState=*/FALSE, terminated.c_str());
  if (handle == nullptr) return win32::FromWin32Error("CreateEventA " + terminated);
  NamedEvent event;
  event.object_ = handle;
  return event;
}

Status NamedEvent::Set() {
  if (!is_open()) return Status(StatusCode::kInvalidArgument, "event set: not open");
  if (!SetEvent(Handle(object_))) return win32::FromWin32Error("SetEvent");
  return Status::Ok();
}

Status NamedEvent::Reset() {
  if (!is_open()) return Status(StatusCode::kInvalidArgument, "event reset: not open");
  if (!ResetEvent(Handle(object_))) return win32::FromWin32Error("ResetEvent");
  return Status::Ok();
}

Status NamedEvent::Wait() {
  if (!is_open()) return Status(StatusCode::kInvalidArgument, "event wait: not open");
  return WaitOnce(Handle(object_), INFINITE);
}

Status NamedEvent::Wait(std::chrono::milliseconds timeout) {
  if (!is_open()) return Status(StatusCode::kInvalidArgument, "event wait: not open");
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::max(timeout, std::chrono::milliseconds(0));
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    // INFINITE is 0xFFFFFFFF: longer waits go in pieces just short of it.
    const auto ms = static_cast<DWORD>(std::clamp<long long>(left.count(), 0, INFINITE - 1));
    Status waited = WaitOnce(Handle(object_), ms);
    // The system timer may end a wait before its time; only a passed deadline is a time-out,
    // and the last round, with nothing left, only polls.
    if (waited.code() != StatusCode::kTimedOut || ms == 0) return waited;
  }
}

Status NamedEvent::Close() {
  if (object_ == nullptr) return Status::Ok();
  if (!CloseHandle(Handle(std::exchange(object_, nullptr))))
    return win32::FromWin32Error("CloseHandle event");
  return Status::Ok();
}

}  // namespace kz::platform
