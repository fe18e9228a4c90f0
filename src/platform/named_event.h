// Named manual-reset events, shared between processes by name.
//
// Common semantics:
// - CreateOrOpen(name) creates the event not signalled, or opens the existing one in whatever
//   state it is in; whether it was new makes no difference to the caller.
// - Set() signals the event and releases every waiter; it stays signalled until Reset().
//   Reset() makes it not signalled. Both are idempotent.
// - Wait() returns once the event is signalled (at once if it already is). Wait(timeout)
//   returns kTimedOut when the event stayed unsignalled for at least `timeout`; it never
//   returns early without the event being signalled. A waiter released by Set() returns Ok even
//   when Reset() follows at once.
// - Move-only; closed when destroyed. Set, Reset and Wait may be called from any thread, at
//   the same time, on one object.
// Failures: kInvalidArgument for an empty or malformed name (no '/', no NUL, at most 200
// bytes); kAccessDenied when the object directory is refused; otherwise the OS's error.
//
// Win32: CreateEventA(manual reset, not signalled), SetEvent, ResetEvent, WaitForSingleObject
// (a timed wait that the system ends early is resumed). Names holding '\' are refused too.
// POSIX: a 32-bit word in a small shared file "event.<name>" in the object directory; zero is
// "not signalled", so a fresh file needs no initialisation. Waits sleep on a futex. As on Win32,
// the event ends with its last handle (however its process ends): the next CreateOrOpen after
// that makes it anew, not signalled.
#pragma once

#include <chrono>
#include <memory>
#include <string_view>

#include "platform/status.h"

namespace kz::platform {

class NamedEvent {
 public:
  NamedEvent() = default;
  ~NamedEvent();
  NamedEvent(NamedEvent&& other) noexcept;
  NamedEvent& operator=(NamedEvent&& other) noexcept;
  NamedEvent(const NamedEvent&) = delete;
  NamedEvent& operator=(const NamedEvent&) = delete;

  static Result<NamedEvent> CreateOrOpen(std::string_view name);

  bool is_open() const { return object_ != nullptr; }
  Status Set();
  Status Reset();
  Status Wait();
  Status Wait(std::chrono::milliseconds timeout);
  Status Close();

 private:
  // The mapped word (POSIX) or the event handle (Win32); null when closed.
  void* object_ = nullptr;
  // POSIX: the hold on the object file that keeps the event alive; empty on Win32.
  std::shared_ptr<void> lifetime_;
};

}  // namespace kz::platform
