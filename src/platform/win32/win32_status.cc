// GetLastError() values to StatusCode. ERROR_ALREADY_EXISTS also accompanies a successful
// creation call that opened an existing named object; telling the two apart is the caller's job.
#include "platform/win32/win32_status.h"

#include <windows.h>

namespace kz::platform::win32 {

// A plain lookup that does not touch the last error, so it also serves callers that were handed
// their code directly, as the registry functions are.
StatusCode CodeFromWin32Error(std::uint32_t error) {
  switch (error) {
    case ERROR_SUCCESS:
      return StatusCode::kOk;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_MOD_NOT_FOUND:
    case ERROR_PROC_NOT_FOUND:
      return StatusCode::kNotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
      return StatusCode::kAccessDenied;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return StatusCode::kExists;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_BUSY:
      return StatusCode::kBusy;
    case WAIT_TIMEOUT:
    case ERROR_TIMEOUT:
    case ERROR_SEM_TIMEOUT:
      return StatusCode::kTimedOut;
    case ERROR_INVALID_PARAMETER:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_INVALID_HANDLE:
      return StatusCode::kInvalidArgument;
    case ERROR_NO_UNICODE_TRANSLATION:
      return StatusCode::kInvalidData;
    case ERROR_INSUFFICIENT_BUFFER:
    case ERROR_MORE_DATA:
    case ERROR_FILE_TOO_LARGE:
      return StatusCode::kTooLarge;
    // Unlisted codes all become kIo and their number is lost; a caller that must tell one apart
    // has to test it before converting, or it needs a case here.
    default:
      return StatusCode::kIo;
  }
}

// A last error of ERROR_SUCCESS gives a status of kOk, so this belongs only after a failure that
// sets the last error.
Status FromWin32Error(std::string context) {
  // Read before the Status is built, since building it could change the value.
  const DWORD saved = GetLastError();
  return Status(CodeFromWin32Error(saved), std::move(context));
}

}  // namespace kz::platform::win32
