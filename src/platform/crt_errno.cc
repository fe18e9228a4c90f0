// The C runtime's errno to StatusCode, shared by both backends.
#include "platform/crt_errno.h"

#include <cerrno>

namespace kz::platform {

StatusCode CodeFromErrno(int saved_errno) {
  switch (saved_errno) {
    case 0:
      return StatusCode::kOk;
    case ENOENT:
    case ENOTDIR:
      return StatusCode::kNotFound;
    case EACCES:
    case EPERM:
    case ELOOP:  // O_NOFOLLOW met a symbolic link: refused, not missing
      return StatusCode::kAccessDenied;
    case EEXIST:
      return StatusCode::kExists;
    case EAGAIN:
    case EBUSY:
    case EINTR:
      return StatusCode::kBusy;
    case ETIMEDOUT:
      return StatusCode::kTimedOut;
    case EINVAL:
    case ENAMETOOLONG:
      return StatusCode::kInvalidArgument;
    case EFBIG:
    case EMSGSIZE:
      return StatusCode::kTooLarge;
    default:
      return StatusCode::kIo;
  }
}

Status FromErrno(std::string context) {
  const int saved = errno;
  return Status(CodeFromErrno(saved), std::move(context));
}

}  // namespace kz::platform
