// The one place where errno becomes a StatusCode on POSIX: the C runtime's mapping, shared with
// the Win32 backend's C runtime calls.
#pragma once

#include "platform/crt_errno.h"

namespace kz::platform::posix {

using platform::CodeFromErrno;
using platform::FromErrno;

}  // namespace kz::platform::posix
