// Walking a tree of files: what is at a path (asked without opening it for reading), the names in
// a folder, and making a folder. Paths are UTF-16, as everywhere in the logic.
//
// Common contract:
// - QueryFile never reads the file's data, so a FIFO, a device or a file held by another process
//   is classified without blocking and without side effects.
// - kNoFollow reports a symbolic link (a reparse point on Win32) as kSymbolicLink; kFollow reports
//   what it leads to, and kBrokenLink when it leads nowhere (a missing target or a loop of links).
// - identity tells two paths to one folder apart from two folders: a walk that follows links
//   compares it with the folders above to find loops. It is meaningful for folders only.
// - ListDirectory gives every name in the folder except "." and "..", in no particular order.
//   A name that the system's text form cannot carry exactly (invalid UTF-8 on POSIX) comes with
//   exact false and a readable stand-in; such a name cannot be opened through this port.
// - Errors: kNotFound (nothing there, or a parent is no folder), kAccessDenied, kInvalidArgument
//   (a path that cannot be given to the OS), kIo for the rest.
// POSIX: lstat/stat, opendir/readdir, mkdir(0777 less the umask).
// Win32: CreateFileW with no data access and FILE_FLAG_BACKUP_SEMANTICS (plus
// FILE_FLAG_OPEN_REPARSE_POINT for kNoFollow), GetFileInformationByHandle, GetFileType;
// FindFirstFileExW/FindNextFileW; CreateDirectoryW.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/status.h"

namespace kz::platform {

enum class FileType {
  kRegular,
  kDirectory,
  kSymbolicLink,
  kBrokenLink,
  kSpecial,  // FIFO, socket, character or block device
};

enum class LinkPolicy { kNoFollow, kFollow };

struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  bool operator==(const FileIdentity&) const = default;
};

struct FileFacts {
  FileType type = FileType::kRegular;
  std::uint64_t size = 0;  // bytes of a regular file; 0 for the rest
  FileIdentity identity;
};

Result<FileFacts> QueryFile(const std::u16string& path, LinkPolicy links);

struct DirectoryEntry {
  std::u16string name;
  bool exact = true;
};

Result<std::vector<DirectoryEntry>> ListDirectory(const std::u16string& path);

// Makes one folder; kExists when something is already at the path (a folder or not).
Status MakeDirectory(const std::u16string& path);

}  // namespace kz::platform
