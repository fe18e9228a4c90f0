// The one place where errno becomes a StatusCode on POSIX.
#pragma once

#include <string>

#include "platform/status.h"

namespace kz::platform::posix {

StatusCode CodeFromErrno(int saved_errno);

// Reads errno at once; call it right after the failed call.
Status FromErrno(std::string context);

}  // namespace kz::platform::posix
