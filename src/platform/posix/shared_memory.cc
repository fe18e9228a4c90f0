// Named shared memory on POSIX: a file in the object directory with its room reserved, mapped
// MAP_SHARED; its views and the SharedMemory share one hold on the file.
#include "platform/shared_memory.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>
#include <utility>

#include "platform/posix/errno_status.h"
#include "platform/posix/object_directory.h"
#include "platform/posix/unique_fd.h"

namespace kz::platform {

// The view forgets its address and size before the result of munmap is known, so a failure is
// reported once and a second call returns Ok without touching memory.
Status SharedView::Unmap() {
  if (data_ == nullptr) return Status::Ok();
  void* data = std::exchange(data_, nullptr);
  const int unmapped = ::munmap(data, std::exchange(size_, 0));
  const Status status = unmapped == 0 ? Status::Ok() : posix::FromErrno("munmap");
  lifetime_.reset();  // after the unmapping: the last holder drops the bytes
  return status;
}

// Each view from Map copies this pointer, so the file object lives until the last of them and the
// SharedMemory let go.
struct SharedMemory::Impl {
  std::shared_ptr<posix::ObjectFile> file;
};

SharedMemory::SharedMemory() = default;
SharedMemory::~SharedMemory() = default;
SharedMemory::SharedMemory(SharedMemory&&) noexcept = default;
SharedMemory& SharedMemory::operator=(SharedMemory&&) noexcept = default;

Result<SharedMemory> SharedMemory::CreateOrOpen(std::string_view name, std::uint64_t size) {
  // File sizes are a signed off_t, so a larger unsigned value would turn negative when converted.
  if (size == 0 || size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
    return Status(StatusCode::kInvalidArgument, "mapping size");
  auto file = posix::ObjectFile::Open("map", name, size);
  if (!file.ok()) return file.status();
  SharedMemory memory;
  memory.impl_ = std::make_unique<Impl>();
  memory.impl_->file = std::move(file).value();
  return memory;
}

bool SharedMemory::is_open() const {
  return impl_ && impl_->file;
}

Result<SharedView> SharedMemory::Map() const {
  if (!is_open()) return Status(StatusCode::kInvalidArgument, "map: not open");
  struct stat st {};
  const int fd = impl_->file->fd();
  if (::fstat(fd, &st) != 0) return posix::FromErrno("fstat mapping");
  // The length comes from the file, since the size given to CreateOrOpen is not kept here.
  const auto size = static_cast<std::size_t>(st.st_size);
  // mmap fails on a zero length, so an empty file gets its own status first.
  if (size == 0) return Status(StatusCode::kInvalidData, "map: empty mapping");
  void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (data == MAP_FAILED) return posix::FromErrno("mmap");
  return SharedView(static_cast<std::byte*>(data), size, impl_->file);
}

// Gives up this object's hold only: existing views stay mapped, while Map fails from now on.
// Closing twice is harmless.
Status SharedMemory::Close() {
  if (impl_) impl_->file.reset();
  return Status::Ok();
}

}  // namespace kz::platform
