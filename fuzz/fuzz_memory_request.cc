// Fuzz target: an in-memory request as the channel hands it to the repair: the input is the
// block's first bytes, the 40-byte header and then the image; the rest of the block is zero.
// The reply is written into the same block, as the channel does.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/touch.h"
#include "platform/library.h"
#include "repair/enhance_library.h"
#include "repair/memory_image_header.h"
#include "repair/repair_coordinator.h"

namespace {

// The repair loads and unloads the enhancement library on each use; the engine keeps the
// coverage counters of every module it has seen, so the library stays loaded from the start.
void KeepEnhanceLibraryLoaded() {
  static const auto held =
      kz::platform::Library::Load(kz::programFolderA() + kz::kEnhanceLibraryFileName);
  (void)held;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  KeepEnhanceLibraryLoaded();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (256u << 10)) return 0;
  KeepEnhanceLibraryLoaded();
  // Allocated once: the block is 50 MiB, and calloc leaves the pages untouched until used.
  static auto* const block = static_cast<std::byte*>(std::calloc(kz::kMemoryBlockSize, 1));
  static std::size_t dirty = 0;  // bytes the last run may have changed, from the start
  if (block == nullptr) return 0;
  std::memset(block, 0, dirty);
  std::memcpy(block, data, size);
  kz::RepairCoordinator::Instance().RepairMemoryImage(block, block);

  // A block whose header is still the request's holds no reply; a reply stays inside the area.
  std::byte request[kz::kMemoryImageHeaderSize] = {};
  std::memcpy(request, data, std::min(size, sizeof request));
  const bool replied = std::memcmp(block, request, sizeof request) != 0;
  const kz::MemoryImageHeader reply = kz::ParseMemoryImageHeader(
      std::span<const std::byte, kz::kMemoryImageHeaderSize>(block, kz::kMemoryImageHeaderSize));
  std::size_t written = size;
  if (replied) {
    if (!reply.repaired || reply.imageLength < 0 ||
        static_cast<std::uint64_t>(reply.imageLength) > kz::kMemoryImageAreaSize)
      __builtin_trap();
    written = kz::kMemoryImageHeaderSize + static_cast<std::size_t>(reply.imageLength);
    kz::fuzz::TouchBytes(block, written);
  }
  dirty = written > size ? written : size;
  if (dirty < kz::kMemoryImageHeaderSize) dirty = kz::kMemoryImageHeaderSize;
  return 0;
}
