// The one owner of a kernel handle: move-only, treats both invalid sentinels (NULL and
// INVALID_HANDLE_VALUE) as empty, and keeps the last-error value intact across its cleanup so
// that a failure can still be read after the owner has gone.
#pragma once

#include <windows.h>

#include <utility>

namespace kz::platform::win32 {

class ScopedHandle {
 public:
  ScopedHandle() = default;
  explicit ScopedHandle(HANDLE handle) : handle_(handle) {}
  ~ScopedHandle() { Reset(); }
  ScopedHandle(ScopedHandle&& other) noexcept : handle_(other.release()) {}
  ScopedHandle& operator=(ScopedHandle&& other) noexcept {
    if (this != &other) {
      Reset();
      handle_ = other.release();
    }
    return *this;
  }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;

  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }
  [[nodiscard]] HANDLE release() { return std::exchange(handle_, nullptr); }
  // False when CloseHandle failed; the handle is given up either way.
  bool close() {
    if (!valid()) {
      handle_ = nullptr;
      return true;
    }
    return CloseHandle(std::exchange(handle_, nullptr)) != 0;
  }

 private:
  void Reset() {
    const DWORD saved = GetLastError();
    (void)close();
    SetLastError(saved);
  }

  HANDLE handle_ = nullptr;
};

}  // namespace kz::platform::win32
