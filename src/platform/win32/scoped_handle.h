// The one owner of a Win32 kernel handle. Win32 has two "no handle" values: creation calls give
// NULL, CreateFile gives INVALID_HANDLE_VALUE; both count as empty here.
#pragma once

#include <windows.h>

#include <utility>

#include "platform/status.h"
#include "platform/win32/win32_status.h"

namespace kz::platform::win32 {

class ScopedHandle {
 public:
  ScopedHandle() = default;
  explicit ScopedHandle(HANDLE handle) : handle_(handle) {}
  ~ScopedHandle() { reset(); }
  ScopedHandle(ScopedHandle&& other) noexcept : handle_(other.release()) {}
  ScopedHandle& operator=(ScopedHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;

  static bool IsValid(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
  bool valid() const { return IsValid(handle_); }
  HANDLE get() const { return handle_; }
  [[nodiscard]] HANDLE release() { return std::exchange(handle_, nullptr); }

  // Closes the old handle without disturbing GetLastError(), so a caller that failed, cleans up
  // and then reads the error reads its own.
  void reset(HANDLE handle = nullptr) {
    const HANDLE old = std::exchange(handle_, handle);
    if (IsValid(old)) {
      const DWORD saved = GetLastError();
      CloseHandle(old);
      SetLastError(saved);
    }
  }

  Status Close() {
    const HANDLE old = release();
    if (IsValid(old) && !CloseHandle(old)) return FromWin32Error("CloseHandle");
    return Status::Ok();
  }

 private:
  HANDLE handle_ = nullptr;
};

}  // namespace kz::platform::win32
