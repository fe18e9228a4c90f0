// The per-user directory that holds every named object of this backend: windows (sockets),
// mappings, events and mutexes. It is the POSIX form of the session namespace that Win32 gives
// named objects, so a directory that another user could reach is refused, never repaired.
#pragma once

#include <cstdint>
#include <memory>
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

// One handle's hold on the object file "<kind>.<name>": Win32's lifetime for named objects,
// whose files would otherwise keep their state and bytes after every handle is gone. Every
// holder keeps a shared lock on the file for as long as it holds it. An opener that gets the lock
// exclusively knows that nobody else has the object open, and starts it afresh (empties the file);
// so does the last holder when it lets go, so no object's bytes stay behind it. A holder that
// dies loses its lock with its descriptors, so a crash leaves at most bytes that the next opener
// clears before anyone sees them. The lock lies far past any object's bytes, apart from the
// mutexes' ownership lock on the first byte.
class ObjectFile {
 public:
  // Opens or creates the file as OpenObjectFile does, takes the holder's lock (waiting only for
  // an opener that is emptying it) and, for a size above 0, gives it at least `size` bytes with
  // their room reserved (posix_fallocate): on a full file system the open fails (kTooLarge),
  // not a later write. New bytes read as zero.
  static Result<std::shared_ptr<ObjectFile>> Open(std::string_view kind, std::string_view name,
                                                  std::uint64_t size);
  ~ObjectFile();
  ObjectFile(const ObjectFile&) = delete;
  ObjectFile& operator=(const ObjectFile&) = delete;

  int fd() const { return fd_.get(); }

 private:
  explicit ObjectFile(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

// The path by which sockets under the directory are bound and connected: through /proc/self/fd,
// so the length limit of a socket address does not depend on where the directory lies.
std::string SocketPathUnder(int directory, std::string_view file_name);

}  // namespace kz::platform::posix
