// Named mutexes on POSIX: open-file-description locks, which belong to the open file (not the
// process, unlike classic POSIX record locks, which any close of the file in the process drops)
// and vanish with the last descriptor, so a holder that dies releases the mutex.
#include "platform/named_mutex.h"

#include <fcntl.h>

#include "platform/posix/errno_status.h"
#include "platform/posix/object_directory.h"
#include "platform/posix/unique_fd.h"

namespace kz::platform {
namespace {

// F_OFD_SETLK(W) on the first byte: l_pid must be 0 for open-file-description locks.
int Lock(int fd, int command, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 1;
  return ::fcntl(fd, command, &lock);
}

}  // namespace

struct NamedMutex::Impl {
  posix::UniqueFd fd;
  bool owned = false;
};

NamedMutex::NamedMutex() = default;
NamedMutex::~NamedMutex() = default;
NamedMutex::NamedMutex(NamedMutex&&) noexcept = default;
NamedMutex& NamedMutex::operator=(NamedMutex&&) noexcept = default;

Result<NamedMutex> NamedMutex::CreateOrOpen(std::string_view name, InitialOwnership ownership) {
  if (Status s = posix::CheckObjectName(name); !s.ok()) return s;
  auto dir = posix::OpenObjectDirectory();
  if (!dir.ok()) return dir.status();
  auto fd = posix::OpenObjectFile(dir->get(), "mutex", name);
  if (!fd.ok()) return fd.status();
  NamedMutex mutex;
  mutex.impl_ = std::make_unique<Impl>();
  mutex.impl_->fd = std::move(fd).value();
  if (ownership == InitialOwnership::kRequested) {
    if (Lock(mutex.impl_->fd.get(), F_OFD_SETLK, F_WRLCK) == 0) {
      mutex.impl_->owned = true;
    } else if (errno != EAGAIN && errno != EACCES) {  // both mean "held elsewhere"
      return posix::FromErrno("lock mutex");
    }
  }
  return mutex;
}

bool NamedMutex::is_open() const {
  return impl_ && impl_->fd.valid();
}

bool NamedMutex::owned() const {
  return is_open() && impl_->owned;
}

Status NamedMutex::Acquire() {
  if (!is_open()) return Status(StatusCode::kInvalidArgument, "mutex acquire: not open");
  if (impl_->owned) return Status::Ok();
  int rc;
  do {
    rc = Lock(impl_->fd.get(), F_OFD_SETLKW, F_WRLCK);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return posix::FromErrno("lock mutex");
  impl_->owned = true;
  return Status::Ok();
}

Status NamedMutex::Release() {
  if (!owned()) return Status(StatusCode::kAccessDenied, "mutex release: not owner");
  if (Lock(impl_->fd.get(), F_OFD_SETLK, F_UNLCK) != 0) return posix::FromErrno("unlock mutex");
  impl_->owned = false;
  return Status::Ok();
}

Status NamedMutex::Close() {
  if (!impl_) return Status::Ok();
  impl_->owned = false;
  return impl_->fd.Close();
}

}  // namespace kz::platform
