/*
 * Checks how Win32 error values become the port's status codes. A table covers CodeFromWin32Error,
 * including errors that share a code, such as the missing file, path and module. A second test
 * makes a real call fail and checks that FromWin32Error picks up its error.
 */
#include "platform/win32/win32_status.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <array>

namespace kz::platform {
namespace {

TEST(Win32StatusTest, LastErrorMapsToCodes) {
  struct Case {
    DWORD error;
    StatusCode code;
  };
  const auto cases = std::to_array<Case>({
      {ERROR_SUCCESS, StatusCode::kOk},
      {ERROR_FILE_NOT_FOUND, StatusCode::kNotFound},
      {ERROR_PATH_NOT_FOUND, StatusCode::kNotFound},
      {ERROR_MOD_NOT_FOUND, StatusCode::kNotFound},
      {ERROR_ACCESS_DENIED, StatusCode::kAccessDenied},
      {ERROR_ALREADY_EXISTS, StatusCode::kExists},
      {ERROR_FILE_EXISTS, StatusCode::kExists},
      {ERROR_SHARING_VIOLATION, StatusCode::kBusy},
      {WAIT_TIMEOUT, StatusCode::kTimedOut},
      {ERROR_INVALID_PARAMETER, StatusCode::kInvalidArgument},
      {ERROR_NO_UNICODE_TRANSLATION, StatusCode::kInvalidData},
      {ERROR_MORE_DATA, StatusCode::kTooLarge},
      {ERROR_DISK_FULL, StatusCode::kIo},
  });
  for (const auto& c : cases)
    EXPECT_EQ(win32::CodeFromWin32Error(c.error), c.code) << "error " << c.error;
}

// The value must be read before anything else can overwrite it, and come from the failed call.
TEST(Win32StatusTest, FromWin32ErrorReadsTheFailedCallsError) {
  // The call has to fail, as only then does it leave an error to read; the missing parent folder
  // sees to that. Nothing may come between this check and FromWin32Error that calls the system
  // again.
  ASSERT_EQ(GetFileAttributesW(L"C:\\kz-no-such-folder\\x"), INVALID_FILE_ATTRIBUTES);
  const Status status = win32::FromWin32Error("GetFileAttributesW");
  EXPECT_EQ(status.code(), StatusCode::kNotFound);
  EXPECT_EQ(status.context(), "GetFileAttributesW");
}

}  // namespace
}  // namespace kz::platform
