// Named shared memory on Win32: a section backed by the page file (CreateFileMappingA on
// INVALID_HANDLE_VALUE) and a view of all of it (MapViewOfFile, FILE_MAP_ALL_ACCESS).
#include "platform/shared_memory.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <utility>

#include "platform/win32/object_name.h"
#include "platform/win32/scoped_handle.h"
#include "platform/win32/win32_status.h"

namespace kz::platform {

Status SharedView::Unmap() {
  if (data_ == nullptr) return Status::Ok();
  size_ = 0;
  if (!UnmapViewOfFile(std::exchange(data_, nullptr)))
    return win32::FromWin32Error("UnmapViewOfFile");
  return Status::Ok();
}

struct SharedMemory::Impl {
  win32::ScopedHandle mapping;
  std::size_t size = 0;  // what a view shows
};

SharedMemory::SharedMemory() = default;
SharedMemory::~SharedMemory() = default;
SharedMemory::SharedMemory(SharedMemory&&) noexcept = default;
SharedMemory& SharedMemory::operator=(SharedMemory&&) noexcept = default;

namespace {

// The bytes a whole view of an existing section spans. A section's size is fixed when it is
// made and Win32 has no call that reports it, but a view of all of it does, in whole pages.
Result<std::size_t> ExistingSize(HANDLE mapping) {
  void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  if (view == nullptr) return win32::FromWin32Error("MapViewOfFile (size)");
  MEMORY_BASIC_INFORMATION info{};
  const SIZE_T got = VirtualQuery(view, &info, sizeof info);
  UnmapViewOfFile(view);
  if (got == 0) return win32::FromWin32Error("VirtualQuery mapping");
  return static_cast<std::size_t>(info.RegionSize);
}

}  // namespace

Result<SharedMemory> SharedMemory::CreateOrOpen(std::string_view name, std::uint64_t size) {
  if (size == 0 || size > SIZE_MAX) return Status(StatusCode::kInvalidArgument, "mapping size");
  if (Status s = win32::CheckObjectName(name); !s.ok()) return s;
  const std::string terminated(name);
  win32::ScopedHandle mapping(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                                                 static_cast<DWORD>(size >> 32),
                                                 static_cast<DWORD>(size), terminated.c_str()));
  if (!mapping.valid()) return win32::FromWin32Error("CreateFileMappingA " + terminated);
  SharedMemory memory;
  memory.impl_ = std::make_unique<Impl>();
  memory.impl_->size = static_cast<std::size_t>(size);
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    // An existing section keeps the size it was made with; a view smaller than asked would let
    // the caller run off its end.
    auto existing = ExistingSize(mapping.get());
    if (!existing.ok()) return existing.status();
    if (*existing < size)
      return Status(StatusCode::kTooLarge, "mapping " + terminated + " exists and is smaller");
  }
  memory.impl_->mapping = std::move(mapping);
  return memory;
}

bool SharedMemory::is_open() const {
  return impl_ && impl_->mapping.valid();
}

Result<SharedView> SharedMemory::Map() const {
  if (!is_open()) return Status(StatusCode::kInvalidArgument, "map: not open");
  void* data = MapViewOfFile(impl_->mapping.get(), FILE_MAP_ALL_ACCESS, 0, 0, 0);
  if (data == nullptr) return win32::FromWin32Error("MapViewOfFile");
  return SharedView(static_cast<std::byte*>(data), impl_->size, nullptr);
}

Status SharedMemory::Close() {
  if (!impl_) return Status::Ok();
  return impl_->mapping.Close();
}

}  // namespace kz::platform
