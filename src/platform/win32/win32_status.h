// The one place where a Win32 last-error value becomes a StatusCode.
#pragma once

#include <cstdint>
#include <string>

#include "platform/status.h"

namespace kz::platform::win32 {

StatusCode CodeFromWin32Error(std::uint32_t error);

// Reads GetLastError() at once; call it right after the failed call.
Status FromWin32Error(std::string context);

}  // namespace kz::platform::win32
