// Files by UTF-16 path on POSIX: the path is converted to UTF-8, opened as a descriptor and
// handed to stdio.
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
  int flags = O_RDONLY;
  const char* fmode = "rb";
  switch (mode) {
    case FileMode::kReadBinary:
    case FileMode::kReadText:
      break;
    case FileMode::kWriteBinary:
      flags = O_WRONLY | O_CREAT | O_TRUNC;
      fmode = "wb";
      break;
    case FileMode::kCreateExclusive:
      flags = O_WRONLY | O_CREAT | O_EXCL;
      fmode = "wb";
      break;
  }
  // Non-blocking, so that a FIFO without a writer (or reader) cannot hold the open forever; a
  // FIFO, device or socket is then refused: only a regular file has an end to read up to.
  int fd;
  do {
    fd = open(narrow->c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return FromErrno("open " + *narrow);
  struct stat info;
  if (fstat(fd, &info) != 0) {
    const Status failed = FromErrno("fstat " + *narrow);
    close(fd);
    return failed;
  }
  if (!S_ISREG(info.st_mode)) {
    close(fd);
    return Status(StatusCode::kAccessDenied, "open " + *narrow + ": not a regular file");
  }
  const int blocking = fcntl(fd, F_GETFL);
  std::FILE* stream =
      blocking < 0 || fcntl(fd, F_SETFL, blocking & ~O_NONBLOCK) != 0 ? nullptr : fdopen(fd, fmode);
  if (stream == nullptr) {
    const Status failed = FromErrno("fdopen " + *narrow);
    close(fd);
    return failed;
  }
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
