// Files by UTF-16 path on Win32: the wide path goes to the C runtime unchanged, and the size is
// 64-bit (_fseeki64/_ftelli64) so that files over 2 GiB measure right.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>

#include "platform/crt_errno.h"
#include "platform/stdio_file.h"
#include "platform/text.h"
#include "platform/win32/scoped_handle.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_status.h"

namespace kz::platform {
namespace {

std::string Describe(const char* call, const std::u16string& path) {
  return std::string(call) + " " + Utf16ToUtf8(path).value_or("(not UTF-16)");
}

}  // namespace

Result<std::FILE*> stdio::OpenStream(const std::u16string& path, FileMode mode) {
  // An embedded zero would cut the path short and name another file.
  if (path.find(u'\0') != std::u16string::npos)
    return Status(StatusCode::kInvalidArgument, "open: path");
  DWORD access = GENERIC_READ;
  DWORD disposition = OPEN_EXISTING;
  int flags = _O_RDONLY | _O_BINARY;
  const char* fmode = "rb";
  switch (mode) {
    case FileMode::kReadBinary:
      break;
    case FileMode::kReadText:
      flags = _O_RDONLY | _O_TEXT;
      fmode = "r";
      break;
    case FileMode::kWriteBinary:
      access = GENERIC_WRITE;
      disposition = CREATE_ALWAYS;
      flags = _O_WRONLY | _O_BINARY;
      fmode = "wb";
      break;
    case FileMode::kCreateExclusive:
      // The C runtime that mingw-w64 links (msvcrt.dll) predates fopen's "x" flag; CREATE_NEW
      // is what protects an existing file from being overwritten.
      access = GENERIC_WRITE;
      disposition = CREATE_NEW;
      flags = _O_WRONLY | _O_BINARY;
      fmode = "wb";
      break;
  }
  // The sharing the C runtime's fopen grants.
  win32::ScopedHandle file(CreateFileW(win32::Wide(path), access,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return win32::FromWin32Error(Describe("CreateFileW", path));
  // A device (CON, NUL, COM1) or a pipe has no end to read up to, and a read of it can wait for
  // ever: only a disk file is taken.
  if (GetFileType(file.get()) != FILE_TYPE_DISK)
    return Status(StatusCode::kAccessDenied, Describe("open: not a regular file", path));
  const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(file.get()), flags);
  if (fd < 0) return FromErrno(Describe("_open_osfhandle", path));
  (void)file.release();  // the descriptor owns the handle now
  std::FILE* stream = _fdopen(fd, fmode);
  if (stream == nullptr) {
    const Status failed = FromErrno(Describe("_fdopen", path));
    _close(fd);
    return failed;
  }
  return stream;
}

Result<std::uint64_t> stdio::SeekToEnd(std::FILE* stream) {
  if (_fseeki64(stream, 0, SEEK_END) != 0) return FromErrno("_fseeki64");
  const __int64 pos = _ftelli64(stream);
  if (pos < 0) return FromErrno("_ftelli64");
  return static_cast<std::uint64_t>(pos);
}

Status RemoveFile(const std::u16string& path) {
  if (path.find(u'\0') != std::u16string::npos)
    return Status(StatusCode::kInvalidArgument, "remove: path");
  if (_wremove(win32::Wide(path)) != 0) return FromErrno(Describe("_wremove", path));
  return Status::Ok();
}

Status AppendToFile(const std::u16string& path, std::span<const std::byte> bytes) {
  if (path.find(u'\0') != std::u16string::npos)
    return Status(StatusCode::kInvalidArgument, "append: path");
  if (bytes.size() > MAXDWORD) return Status(StatusCode::kTooLarge, "append");
  // Append-only access makes each write land at the end as one piece, as O_APPEND does.
  const win32::ScopedHandle file(CreateFileW(win32::Wide(path), FILE_APPEND_DATA,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                             nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return win32::FromWin32Error(Describe("CreateFileW", path));
  // Some implementations find the end and write there in two steps, so appenders take turns
  // by a lock on one byte far past any data, which no reader or writer of the data meets.
  OVERLAPPED turn{};
  turn.OffsetHigh = 0x40000000;
  if (!LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &turn))
    return win32::FromWin32Error(Describe("LockFileEx", path));
  DWORD written = 0;
  const bool wrote =
      WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  const DWORD error = GetLastError();
  UnlockFileEx(file.get(), 0, 1, 0, &turn);
  if (!wrote) {
    SetLastError(error);
    return win32::FromWin32Error(Describe("WriteFile", path));
  }
  if (written != bytes.size()) return Status(StatusCode::kIo, Describe("WriteFile short", path));
  return Status::Ok();
}

Result<bool> PathExists(const std::u16string& path) {
  if (path.find(u'\0') != std::u16string::npos)
    return Status(StatusCode::kInvalidArgument, "attributes: path");
  // Attributes are read without opening, so a file that is open elsewhere, or a reparse point
  // whose target is gone, still exists.
  if (GetFileAttributesW(win32::Wide(path)) != INVALID_FILE_ATTRIBUTES) return true;
  const DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return false;
  return Status(win32::CodeFromWin32Error(error), Describe("GetFileAttributesW", path));
}

}  // namespace kz::platform
