// Files opened by UTF-16 path, with the C runtime's open modes. The path stays UTF-16 in the
// logic; the backend converts it where the OS call needs it (UTF-8 on POSIX, wide on Win32).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/status.h"

namespace kz::platform {

enum class FileMode {
  kReadBinary,       // "rb"
  kReadText,         // "r": on POSIX identical to binary; used to test and to measure
  kWriteBinary,      // "wb": create or truncate
  kCreateExclusive,  // "wbx": create, and fail with kExists when the name is taken
};

// A move-only open file. Closing reports whether buffered data reached the file.
class File {
 public:
  File();
  ~File();
  File(File&&) noexcept;
  File& operator=(File&&) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  static Result<File> Open(const std::u16string& path, FileMode mode);

  bool is_open() const;
  // Reads up to buffer.size() bytes; returns the number read (short only at end of file or on
  // an error, which the result alone cannot tell apart, as with fread).
  std::size_t Read(std::span<std::byte> buffer);
  // Writes all bytes or fails; a short write reports kIo.
  Status Write(std::span<const std::byte> bytes);
  // The size in bytes, measured by seeking to the end (the read position is left there).
  Result<std::uint64_t> SizeBySeekingToEnd();
  Status Close();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Removes a file by path; used to take back a copy that could not be written whole.
Status RemoveFile(const std::u16string& path);

}  // namespace kz::platform

namespace kz::platform {

// Whether anything is at `path`, without following a final symbolic link and without opening it:
// a dangling link, a directory, a FIFO or an unreadable file all exist. Missing (or a missing
// parent folder) is false; anything that prevents the test (no search permission on a folder, a
// name too long, an unrepresentable path) is an error, never an answer.
// POSIX: lstat. Win32: GetFileAttributesW (a reparse point counts as existing).
Result<bool> PathExists(const std::u16string& path);

// Appends the bytes to the end of a file, creating it (owner-only on POSIX) when missing, with
// one write on a file opened for appending only, so that the records of processes appending at
// the same time never interleave. A short write is an error (kIo).
// POSIX: open(O_APPEND | O_CREAT | O_NOFOLLOW), write. Win32: CreateFileW(FILE_APPEND_DATA,
// OPEN_ALWAYS), then WriteFile under an exclusive LockFileEx on one byte at 2^62, since an
// append-only handle alone does not keep two processes' appends apart everywhere.
Status AppendToFile(const std::u16string& path, std::span<const std::byte> bytes);

}  // namespace kz::platform
