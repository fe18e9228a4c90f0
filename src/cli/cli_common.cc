/*
 * Holds the error line and the two argument steps that come before a check. PathArgument and
 * MeasureFile report their own failures through Fail, so a caller that gets nullopt need not print
 * anything more.
 */
#include "cli/cli_common.h"

#include <cstddef>
#include <cstdio>

#include "analyzers/image_kind.h"
#include "platform/file.h"
#include "platform/text.h"

namespace kz::cli {

void Fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "kzcheck: %s: %s\n", what, detail.c_str());
}

std::optional<std::u16string> PathArgument(const char* argument) {
  auto path = platform::AnsiToUtf16(argument);
  if (!path || path->empty()) Fail("not a usable path", argument);
  return path && !path->empty() ? path : std::nullopt;
}

std::optional<std::int64_t> MeasureFile(const std::string& name, const std::u16string& path) {
  auto file = platform::File::Open(path, platform::FileMode::kReadBinary);
  if (!file.ok()) {
    Fail("cannot open", name);
    return std::nullopt;
  }
  auto size = file->SizeBySeekingToEnd();
  // A directory opens on POSIX but yields no bytes; reading one byte tells a file from it.
  std::byte probe[1];
  // Opened a second time because measuring left the first handle at the end of the file.
  auto reread = platform::File::Open(path, platform::FileMode::kReadBinary);
  // An empty file skips the probe and passes with size 0, leaving the verdict to the caller.
  if (!size.ok() || !reread.ok() || (*size > 0 && reread->Read(probe) != 1)) {
    Fail("cannot read", name);
    return std::nullopt;
  }
  // A file of exactly the limit is accepted. This bound also makes the cast to a signed size
  // lossless.
  if (*size > static_cast<std::uint64_t>(ImageBufferSize)) {
    Fail("larger than the 52432896 bytes an analyzer reads", name);
    return std::nullopt;
  }
  return static_cast<std::int64_t>(*size);
}

}  // namespace kz::cli
