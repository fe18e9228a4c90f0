/*
 * Checks how errno values become the port's status codes. One test runs a table through
 * CodeFromErrno, where several errors may share a code: ENOENT and ENOTDIR both end as kNotFound.
 * The other sets errno and lets FromErrno pick it up.
 */
#include <gtest/gtest.h>

#include <array>
#include <cerrno>

#include "platform/crt_errno.h"

namespace kz::platform {
namespace {

// The C runtime's errno names are the same on both backends, and so is their meaning here.
TEST(StatusTest, ErrnoMapsToCodes) {
  struct Case {
    int error;
    StatusCode code;
  };
  const auto cases = std::to_array<Case>({
      {0, StatusCode::kOk},
      {ENOENT, StatusCode::kNotFound},
      {ENOTDIR, StatusCode::kNotFound},
      {EACCES, StatusCode::kAccessDenied},
      {EPERM, StatusCode::kAccessDenied},
      {EEXIST, StatusCode::kExists},
      {EAGAIN, StatusCode::kBusy},
      {EINTR, StatusCode::kBusy},
      {ETIMEDOUT, StatusCode::kTimedOut},
      {EINVAL, StatusCode::kInvalidArgument},
      {ENAMETOOLONG, StatusCode::kInvalidArgument},
      {EFBIG, StatusCode::kTooLarge},
      {EIO, StatusCode::kIo},
      {ENOSPC, StatusCode::kIo},
  });
  for (const auto& c : cases) EXPECT_EQ(CodeFromErrno(c.error), c.code) << "errno " << c.error;
}

TEST(StatusTest, FromErrnoReadsErrnoAndKeepsContext) {
  // Set by hand right before the call, since FromErrno takes the error from errno and not as an
  // argument; its text argument must come back unchanged as the context.
  errno = EEXIST;
  const Status status = FromErrno("open x");
  EXPECT_EQ(status.code(), StatusCode::kExists);
  EXPECT_EQ(status.context(), "open x");
}

}  // namespace
}  // namespace kz::platform
