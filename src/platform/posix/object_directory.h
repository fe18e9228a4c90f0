// The per-user directory that holds every named object of this backend: windows (sockets),
// mappings, events and mutexes. It is the POSIX form of the session namespace that Win32 gives
// named objects, so a directory that another user could reach is refused, never repaired.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/posix/unique_fd.h"
#include "platform/status.h"

namespace kz::platform::posix {

// $XDG_RUNTIME_DIR/KZImgRepair when that variable is set and not empty, else
// /dev/shm/KZImgRepair-<uid>. Read anew on every call, so tests can move it.
std::string ObjectDirectoryPath();

// Opens (creating it with mode 0700 when absent) and checks the object directory. Fails with
// kAccessDenied when it is a symbolic link, not a directory, not owned by the effective uid or
// not of mode exactly 0700; with kNotFound when its parent is missing. The descriptor is what
// every object is opened under, so the directory checked is the directory used.
Result<UniqueFd> OpenObjectDirectory();

// Object names become file names: refused (kInvalidArgument) when empty, longer than 200 bytes,
// holding '/' or NUL, or "." or "..".
Status CheckObjectName(std::string_view name);

// Opens or creates a regular file "<kind>.<name>" under the directory: O_NOFOLLOW, mode 0600,
// close-on-exec, read-write. Anything but a regular file there is refused (kAccessDenied).
Result<UniqueFd> OpenObjectFile(int directory, std::string_view kind, std::string_view name);

// Opens or creates "<kind>.<name>" under the object directory as OpenObjectFile does, and grows
// it to at least `size` bytes (never shrinks it). Two creators may both grow it: ftruncate to
// one length twice is harmless, and bytes a peer already wrote are never cut off. New bytes
// read as zero.
Result<UniqueFd> OpenGrownObjectFile(std::string_view kind, std::string_view name,
                                     std::uint64_t size);

// The path by which sockets under the directory are bound and connected: through /proc/self/fd,
// so the length limit of a socket address does not depend on where the directory lies.
std::string SocketPathUnder(int directory, std::string_view file_name);

}  // namespace kz::platform::posix
