// Named shared memory on POSIX: a sparse file in the object directory, mapped MAP_SHARED.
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

Status SharedView::Unmap() {
  if (data_ == nullptr) return Status::Ok();
  void* data = std::exchange(data_, nullptr);
  if (::munmap(data, std::exchange(size_, 0)) != 0) return posix::FromErrno("munmap");
  return Status::Ok();
}

struct SharedMemory::Impl {
  posix::UniqueFd fd;
};

SharedMemory::SharedMemory() = default;
SharedMemory::~SharedMemory() = default;
SharedMemory::SharedMemory(SharedMemory&&) noexcept = default;
SharedMemory& SharedMemory::operator=(SharedMemory&&) noexcept = default;

Result<SharedMemory> SharedMemory::CreateOrOpen(std::string_view name, std::uint64_t size) {
  if (size == 0 || size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
    return Status(StatusCode::kInvalidArgument, "mapping size");
  auto fd = posix::OpenGrownObjectFile("map", name, size);
  if (!fd.ok()) return fd.status();
  SharedMemory memory;
  memory.impl_ = std::make_unique<Impl>();
  memory.impl_->fd = std::move(fd).value();
  return memory;
}

bool SharedMemory::is_open() const {
  return impl_ && impl_->fd.valid();
}

Result<SharedView> SharedMemory::Map() const {
  if (!is_open()) return Status(StatusCode::kInvalidArgument, "map: not open");
  struct stat st {};
  if (::fstat(impl_->fd.get(), &st) != 0) return posix::FromErrno("fstat mapping");
  const auto size = static_cast<std::size_t>(st.st_size);
  if (size == 0) return Status(StatusCode::kInvalidData, "map: empty mapping");
  void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, impl_->fd.get(), 0);
  if (data == MAP_FAILED) return posix::FromErrno("mmap");
  return SharedView(static_cast<std::byte*>(data), size);
}

Status SharedMemory::Close() {
  if (!impl_) return Status::Ok();
  return impl_->fd.Close();
}

}  // namespace kz::platform
