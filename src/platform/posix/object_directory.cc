// The object directory: location, creation, and the checks that keep other users out.
#include "platform/posix/object_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace kz::platform::posix {

std::string ObjectDirectoryPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime != '\0') return std::string(runtime) + "/KZImgRepair";
  return "/dev/shm/KZImgRepair-" + std::to_string(::geteuid());
}

Result<UniqueFd> OpenObjectDirectory() {
  const std::string path = ObjectDirectoryPath();
  bool created = false;
  if (::mkdir(path.c_str(), 0700) == 0) {
    created = true;
  } else if (errno != EEXIST) {
    return FromErrno("mkdir " + path);
  }
  // O_NOFOLLOW refuses a symbolic link in the last component (ELOOP, mapped to access denied);
  // O_DIRECTORY refuses anything else that is not a directory.
  UniqueFd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir.valid()) {
    if (errno == ENOTDIR) return Status(StatusCode::kAccessDenied, "not a directory: " + path);
    return FromErrno("open " + path);
  }
  struct stat st {};
  if (::fstat(dir.get(), &st) != 0) return FromErrno("fstat " + path);
  if (st.st_uid != ::geteuid())
    return Status(StatusCode::kAccessDenied, "object directory has another owner: " + path);
  // The umask may have taken bits from a directory we just made; it is ours, so set them.
  if (created && (st.st_mode & 07777) != 0700) {
    if (::fchmod(dir.get(), 0700) != 0) return FromErrno("fchmod " + path);
    st.st_mode = (st.st_mode & ~07777) | 0700;
  }
  if ((st.st_mode & 07777) != 0700)
    return Status(StatusCode::kAccessDenied, "object directory mode is not 0700: " + path);
  return dir;
}

Status CheckObjectName(std::string_view name) {
  if (name.empty() || name.size() > 200 || name == "." || name == ".." ||
      name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos)
    return Status(StatusCode::kInvalidArgument, "object name: " + std::string(name));
  return Status::Ok();
}

Result<UniqueFd> OpenObjectFile(int directory, std::string_view kind, std::string_view name) {
  if (Status s = CheckObjectName(name); !s.ok()) return s;
  const std::string file = std::string(kind) + "." + std::string(name);
  int fd;
  do {
    fd = ::openat(directory, file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return FromErrno("open " + file);
  UniqueFd owned(fd);
  struct stat st {};
  if (::fstat(owned.get(), &st) != 0) return FromErrno("fstat " + file);
  if (!S_ISREG(st.st_mode)) return Status(StatusCode::kAccessDenied, "not a regular file: " + file);
  return owned;
}

Result<UniqueFd> OpenGrownObjectFile(std::string_view kind, std::string_view name,
                                     std::uint64_t size) {
  if (Status s = CheckObjectName(name); !s.ok()) return s;
  auto dir = OpenObjectDirectory();
  if (!dir.ok()) return dir.status();
  auto fd = OpenObjectFile(dir->get(), kind, name);
  if (!fd.ok()) return fd.status();
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return FromErrno("fstat " + std::string(kind));
  if (static_cast<std::uint64_t>(st.st_size) < size) {
    int rc;
    do {
      rc = ::ftruncate(fd->get(), static_cast<off_t>(size));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return FromErrno("ftruncate " + std::string(kind));
  }
  return fd;
}

std::string SocketPathUnder(int directory, std::string_view file_name) {
  return "/proc/self/fd/" + std::to_string(directory) + "/" + std::string(file_name);
}

}  // namespace kz::platform::posix
