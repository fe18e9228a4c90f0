// Named mutexes shared between processes by name, used as a presence marker and for the
// channel's peers.
//
// Common semantics:
// - CreateOrOpen(name, ownership) creates or opens the named mutex and, with
//   InitialOwnership::kRequested, takes ownership when nobody holds it. A mutex held elsewhere
//   still yields a handle: creation succeeds and owned() is false.
// - Acquire() blocks until this object owns the mutex; Release() gives ownership up and fails
//   with kAccessDenied when this object does not own it. Closing or destroying the object, and
//   the end of its process however it ends, release the ownership.
// - Move-only. Ownership belongs to this object, not to a thread: two objects of one name in one
//   process exclude each other. One object may be used by one thread at a time.
// Failures: kInvalidArgument for an empty or malformed name (no '/', no NUL, at most 200
// bytes); kAccessDenied when the object directory is refused; otherwise the OS's error.
//
// Win32: CreateMutexA(bInitialOwner), WaitForSingleObject, ReleaseMutex. Win32 ownership is the
// calling thread's: Acquire, Release and Close of an owned object belong on one thread, and a
// Close from another leaves the mutex held until that thread ends. Within a process, objects
// exclude each other as above; an existing free mutex asked for with kRequested is taken by a
// wait that does not block. Names holding '\' are refused too.
// POSIX: an open-file-description lock on the file "mutex.<name>" in the object directory. The
// file is never removed: removing a lock file lets two holders lock two different files.
#pragma once

#include <memory>
#include <string_view>

#include "platform/status.h"

namespace kz::platform {

enum class InitialOwnership { kNotRequested, kRequested };

class NamedMutex {
 public:
  NamedMutex();
  ~NamedMutex();
  NamedMutex(NamedMutex&&) noexcept;
  NamedMutex& operator=(NamedMutex&&) noexcept;
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  static Result<NamedMutex> CreateOrOpen(std::string_view name, InitialOwnership ownership);

  bool is_open() const;
  bool owned() const;
  Status Acquire();
  Status Release();
  Status Close();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kz::platform
