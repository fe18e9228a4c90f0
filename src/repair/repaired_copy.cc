#include "repair/repaired_copy.h"

#include "platform/file.h"

namespace kz {

std::u16string CreateRepairedCopy(const std::u16string& path, std::span<const std::byte> bytes) {
  return CreateRepairedCopy(path, bytes, platform::PathExists);
}

std::u16string CreateRepairedCopy(const std::u16string& path, std::span<const std::byte> bytes,
                                  const ExistenceTest& exists) {
  const auto candidates = RepairedNameCandidates::ForPath(path);
  if (!candidates) return {};
  // Each collision moves the search past the colliding name, so the loop ends within the
  // candidates' count however many names others create meanwhile.
  std::size_t from = 0;
  while (auto free = FindFreeRepairedName(*candidates, from, exists)) {
    auto file = platform::File::Open(free->name, platform::FileMode::kCreateExclusive);
    if (!file.ok()) {
      if (file.status().code() != platform::StatusCode::kExists) return {};
      from = free->index + 1;
      continue;
    }
    // Close reports buffered bytes that never reached the file, so it counts as part of the write.
    const bool written = file->Write(bytes).ok();
    const bool closed = file->Close().ok();
    if (written && closed) return std::move(free->name);
    (void)platform::RemoveFile(free->name);
    return {};
  }
  return {};
}

}  // namespace kz
