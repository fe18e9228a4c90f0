// Named shared memory: a block that two processes open by name and map, for the in-memory
// request channel.
//
// Common semantics:
// - CreateOrOpen(name, size) creates the named mapping with at least `size` bytes that read as
//   zero, or opens the existing one; whether it was new makes no difference to the caller.
// - Map() maps the whole mapping for reading and writing. The view stays valid after the
//   SharedMemory that made it is closed, as MapViewOfFile's does after CloseHandle.
// - Both objects are move-only and release what they hold when destroyed. A moved-from object is
//   empty. One object may be used by one thread at a time; the mapped bytes themselves are
//   shared by every process that maps them, with no synchronisation of their own.
// Failures: kInvalidArgument for an empty or malformed name (no '/', no NUL, at most 200 bytes)
// or a size of 0; kAccessDenied when the object directory is refused; otherwise the OS's error.
//
// Win32: CreateFileMappingA backed by the page file, MapViewOfFile(FILE_MAP_ALL_ACCESS). A
// section's size is fixed when it is made: opening an existing one smaller than `size` fails
// with kTooLarge, and a view shows the `size` bytes asked for (the section may hold more).
// Names holding '\' are refused as malformed too.
// POSIX: a file "map.<name>" in the object directory (tmpfs), mapped MAP_SHARED, its room
// reserved when it is made, so that a full file system fails the creation (kTooLarge) instead
// of a later access to the view. An existing mapping smaller than `size` is grown to `size`
// (never shrunk), so a view always holds at least the bytes asked for; the new bytes read as
// zero. As on Win32 the mapping lives as long as its last SharedMemory or view, in whatever
// process: once all are gone (or their processes ended), its bytes are dropped and the next
// CreateOrOpen makes it anew. One difference remains: Win32 takes the name away with the last
// handle, so an opener while only views are left gets a new section; here it gets the old one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "platform/status.h"

namespace kz::platform {

// A mapped view of a SharedMemory; unmapped when destroyed.
class SharedView {
 public:
  SharedView() = default;
  ~SharedView();
  SharedView(SharedView&& other) noexcept;
  SharedView& operator=(SharedView&& other) noexcept;
  SharedView(const SharedView&) = delete;
  SharedView& operator=(const SharedView&) = delete;

  // The whole mapping; empty when nothing is mapped.
  std::span<std::byte> bytes() const { return {data_, size_}; }
  bool mapped() const { return data_ != nullptr; }
  // Unmaps now; a second call does nothing.
  Status Unmap();

 private:
  friend class SharedMemory;
  SharedView(std::byte* data, std::size_t size, std::shared_ptr<void> lifetime)
      : data_(data), size_(size), lifetime_(std::move(lifetime)) {}
  std::byte* data_ = nullptr;
  std::size_t size_ = 0;
  // POSIX: the hold on the mapping's file, so the mapping outlives its SharedMemory as a view
  // keeps a section alive on Win32; empty there.
  std::shared_ptr<void> lifetime_;
};

class SharedMemory {
 public:
  SharedMemory();
  ~SharedMemory();
  SharedMemory(SharedMemory&&) noexcept;
  SharedMemory& operator=(SharedMemory&&) noexcept;
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  static Result<SharedMemory> CreateOrOpen(std::string_view name, std::uint64_t size);

  bool is_open() const;
  // Maps the whole mapping (its current size, at least the size asked for at creation).
  Result<SharedView> Map() const;
  Status Close();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kz::platform
