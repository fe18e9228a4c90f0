// Files by UTF-16 path on POSIX: the path is converted to UTF-8 and opened with stdio.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/crt_errno.h"
#include "platform/stdio_file.h"
#include "platform/text.h"

namespace kz::platform {

Result<std::FILE*> stdio::OpenStream(const std::u16string& path, FileMode mode) {
  const auto narrow = Utf16ToUtf8(path);
  // A path that cannot be spelled in UTF-8 names no file here; an embedded zero would cut it.
  if (!narrow || narrow->find('\0') != std::string::npos)
    return Status(StatusCode::kInvalidArgument, "open: path");
  const char* fmode = "rb";
  switch (mode) {
    case FileMode::kReadBinary:
      fmode = "rb";
      break;
    case FileMode::kReadText:
      fmode = "r";
      break;
    case FileMode::kWriteBinary:
      fmode = "wb";
      break;
    case FileMode::kCreateExclusive:
      fmode = "wbx";
      break;
  }
  std::FILE* stream = std::fopen(narrow->c_str(), fmode);
  if (stream == nullptr) return FromErrno("fopen " + *narrow);
  return stream;
}

Result<std::uint64_t> stdio::SeekToEnd(std::FILE* stream) {
  if (fseeko(stream, 0, SEEK_END) != 0) return FromErrno("fseeko");
  const off_t pos = ftello(stream);
  if (pos < 0) return FromErrno("ftello");
  return static_cast<std::uint64_t>(pos);
}

Status RemoveFile(const std::u16string& path) {
  const auto narrow = Utf16ToUtf8(path);
  if (!narrow) return Status(StatusCode::kInvalidArgument, "remove: path");
  if (std::remove(narrow->c_str()) != 0) return FromErrno("remove " + *narrow);
  return Status::Ok();
}

Status AppendToFile(const std::u16string& path, std::span<const std::byte> bytes) {
  const auto narrow = Utf16ToUtf8(path);
  if (!narrow || narrow->find('\0') != std::string::npos)
    return Status(StatusCode::kInvalidArgument, "append: path");
  const int fd =
      open(narrow->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return FromErrno("open " + *narrow);
  const ssize_t written = write(fd, bytes.data(), bytes.size());
  const Status failed = written < 0 ? FromErrno("write " + *narrow) : Status::Ok();
  close(fd);
  if (!failed.ok()) return failed;
  if (static_cast<std::size_t>(written) != bytes.size())
    return Status(StatusCode::kIo, "write " + *narrow + ": short");
  return Status::Ok();
}

Result<bool> PathExists(const std::u16string& path) {
  const auto narrow = Utf16ToUtf8(path);
  if (!narrow || narrow->find('\0') != std::string::npos)
    return Status(StatusCode::kInvalidArgument, "lstat: path");
  struct stat info;
  if (lstat(narrow->c_str(), &info) == 0) return true;
  // ENOTDIR: a parent component is a file, so nothing can be at this path either.
  if (errno == ENOENT || errno == ENOTDIR) return false;
  return FromErrno("lstat " + *narrow);
}

}  // namespace kz::platform
