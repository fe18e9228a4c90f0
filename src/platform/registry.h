// The per-user registry (HKEY_CURRENT_USER): keys addressed by a path of names separated by
// backslashes, each holding named values of a type and exact data bytes.
//
// Contract:
// - Key paths and value names compare case-insensitively, unit by unit after upper-casing, as
//   Windows compares them; they are stored and shown as first given. A key path is one or more
//   non-empty names separated by single backslashes.
// - RegistryKey::Open opens an existing key with full access (read and write); kNotFound when
//   it does not exist. RegistryKey::Create opens or creates the key and any missing parents, with
//   write access only: Query on it fails with kAccessDenied, as with KEY_WRITE.
// - SetString stores a REG_SZ value from exactly the given bytes: nothing is added, so data
//   written without a terminating zero is read back without one. It replaces any value of that
//   name, whatever its type. Each call is its own durable step: once it returns Ok, the value
//   survives a crash of the process that wrote it and is visible to every other process.
// - SetStrings stores several REG_SZ values as SetString does, in the order given, and stops at
//   the first failure. POSIX: all in one transaction, so a reader sees every new value or none,
//   and a failure leaves every value as it was. Win32 has no such transaction for these calls:
//   the values before the failing one stay written.
// - Query gives the value's type and exact bytes; kNotFound when there is no such value.
// - Errors: kBusy when another process held the store longer than the busy time-out (5 s);
//   kAccessDenied when the store cannot be opened; kIo for other storage failures.
// - A RegistryKey is move-only and closes itself; one key must not be used by two threads at the
//   same time, but any number of keys, in any processes, may be open at once.
//
// POSIX: one SQLite database per user,
//   ${XDG_DATA_HOME:-$HOME/.local/share}/KZImgRepair/registry.sqlite3
// (folder mode 0700, file mode 0600), in WAL mode so that readers never block the writer, with
// synchronous=NORMAL: a process crash loses nothing committed; a power failure may lose the
// last commits, much like the lazy flush of Windows hives. Schema, readable with `sqlite3`:
//   key(id INTEGER PRIMARY KEY, parent INTEGER NOT NULL,   -- parent 0: a top-level key
//       name TEXT NOT NULL, folded TEXT NOT NULL,          -- as given; upper-cased for lookup
//       UNIQUE(parent, folded))
//   value(key INTEGER NOT NULL REFERENCES key(id), name TEXT NOT NULL, folded TEXT NOT NULL,
//         type INTEGER NOT NULL, data BLOB NOT NULL, PRIMARY KEY(key, folded))
// Names are UTF-8; `type` holds the Win32 type number (1 for REG_SZ); `data` the exact bytes
// (UTF-16LE for REG_SZ). For example:
//   sqlite3 registry.sqlite3 "select name, type, length(data) from value"
// Win32: RegOpenKeyExW(KEY_ALL_ACCESS), RegCreateKeyExW(KEY_WRITE), RegSetValueExW(REG_SZ),
// RegQueryValueExW, RegCloseKey under HKEY_CURRENT_USER.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/status.h"

namespace kz::platform {

enum class RegistryType : std::uint32_t {
  kNone = 0,
  kString = 1,  // REG_SZ
};

// One value for SetStrings; the bytes must outlive the call.
struct RegistryString {
  std::u16string name;
  std::span<const std::byte> data;
};

struct RegistryValue {
  std::uint32_t type = 0;  // a RegistryType, or another Win32 type number found in the store
  std::vector<std::byte> data;
};

class RegistryKey {
 public:
  RegistryKey();
  ~RegistryKey();
  RegistryKey(RegistryKey&&) noexcept;
  RegistryKey& operator=(RegistryKey&&) noexcept;
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  static Result<RegistryKey> Open(const std::u16string& path);
  static Result<RegistryKey> Create(const std::u16string& path);

  bool is_open() const;
  Status SetString(const std::u16string& valueName, std::span<const std::byte> data);
  Status SetStrings(std::span<const RegistryString> values);
  Result<RegistryValue> Query(const std::u16string& valueName) const;
  Status Close();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kz::platform
