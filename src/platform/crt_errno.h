// For the backends only: the C runtime's errno becomes a StatusCode here, in one place. The
// Windows C runtime uses the same errno names as POSIX, so both backends share this mapping.
#pragma once

#include <string>

#include "platform/status.h"

namespace kz::platform {

StatusCode CodeFromErrno(int saved_errno);

// Reads errno at once; call it right after the failed call.
Status FromErrno(std::string context);

}  // namespace kz::platform
