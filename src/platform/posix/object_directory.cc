// The object directory: location, creation, and the checks that keep other users out.
#include "platform/posix/object_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <limits>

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

namespace {

// Far past the bytes of any object, and apart from a mutex's ownership byte.
constexpr off_t kHolderLockByte = off_t{1} << 62;

int HolderLock(int fd, int command, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = kHolderLockByte;
  lock.l_len = 1;
  int rc;
  do {
    rc = ::fcntl(fd, command, &lock);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

int Empty(int fd) {
  int rc;
  do {
    rc = ::ftruncate(fd, 0);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

}  // namespace

Result<std::shared_ptr<ObjectFile>> ObjectFile::Open(std::string_view kind, std::string_view name,
                                                     std::uint64_t size) {
  if (Status s = CheckObjectName(name); !s.ok()) return s;
  auto dir = OpenObjectDirectory();
  if (!dir.ok()) return dir.status();
  auto fd = OpenObjectFile(dir->get(), kind, name);
  if (!fd.ok()) return fd.status();
  const std::string file = std::string(kind) + "." + std::string(name);
  const int raw = fd->get();
  // Alone with it: whatever the file holds is a dead object's, so the object starts empty. The
  // exclusive lock turns into the shared one in one step, so no opener comes in between.
  if (HolderLock(raw, F_OFD_SETLK, F_WRLCK) == 0) {
    if (Empty(raw) != 0 || HolderLock(raw, F_OFD_SETLK, F_RDLCK) != 0)
      return FromErrno("start " + file);
  } else if (errno == EAGAIN || errno == EACCES) {
    // Others hold it, or one is emptying it: the shared lock comes once that is done.
    if (HolderLock(raw, F_OFD_SETLKW, F_RDLCK) != 0) return FromErrno("hold " + file);
  } else {
    return FromErrno("lock " + file);
  }
  auto object = std::shared_ptr<ObjectFile>(new ObjectFile(std::move(fd).value()));
  if (size == 0) return object;
  if (size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
    return Status(StatusCode::kInvalidArgument, "size of " + file);
  struct stat st {};
  if (::fstat(raw, &st) != 0) return FromErrno("fstat " + file);
  // Openers at the same time may both reserve the same room: that is harmless, and bytes a peer
  // already wrote are never cut off (the file only ever grows while it is held).
  if (static_cast<std::uint64_t>(st.st_size) < size) {
    int rc;
    do {
      rc = ::posix_fallocate(raw, 0, static_cast<off_t>(size));
    } while (rc == EINTR);
    if (rc == ENOSPC) return Status(StatusCode::kTooLarge, "no room for " + file);
    if (rc != 0) {
      errno = rc;
      return FromErrno("posix_fallocate " + file);
    }
  }
  return object;
}

ObjectFile::~ObjectFile() {
  // The last holder: the object ends here, and its bytes with it. Nothing to report to anyone;
  // a failure only leaves the bytes for the next opener to clear.
  if (HolderLock(fd_.get(), F_OFD_SETLK, F_WRLCK) == 0) (void)Empty(fd_.get());
}

std::string SocketPathUnder(int directory, std::string_view file_name) {
  return "/proc/self/fd/" + std::to_string(directory) + "/" + std::string(file_name);
}

}  // namespace kz::platform::posix
