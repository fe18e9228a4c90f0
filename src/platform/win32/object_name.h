// Names of kernel objects on Win32. They live in the session namespace, which is what the POSIX
// backend's per-user object directory stands in for, so there is no directory to manage here:
// only the name rules of the port's contract, the same on both backends.
#pragma once

#include <string>
#include <string_view>

#include "platform/status.h"

namespace kz::platform::win32 {

// kInvalidArgument when empty, longer than 200 bytes, "." or "..", or holding '/', '\' or NUL.
// A '\' would pick another namespace ("Global\..."), which the port does not offer.
Status CheckObjectName(std::string_view name);

}  // namespace kz::platform::win32
