// The one owner of a POSIX file descriptor. Move-only; -1 is empty. Cleanup keeps errno, so a
// failed call can still be mapped after its descriptors have been closed.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/posix/errno_status.h"
#include "platform/status.h"

namespace kz::platform::posix {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  [[nodiscard]] int release() { return std::exchange(fd_, -1); }

  // Closes the old descriptor (keeping errno) and takes the new one.
  void reset(int fd = -1) {
    if (fd_ >= 0) {
      const int saved = errno;
      ::close(fd_);  // Linux frees the descriptor even when close reports EINTR: never retry
      errno = saved;
    }
    fd_ = fd;
  }

  // Closes and reports what close said; the descriptor is gone either way.
  Status Close() {
    if (fd_ < 0) return Status::Ok();
    if (::close(std::exchange(fd_, -1)) != 0 && errno != EINTR) return FromErrno("close");
    return Status::Ok();
  }

 private:
  int fd_ = -1;
};

}  // namespace kz::platform::posix
