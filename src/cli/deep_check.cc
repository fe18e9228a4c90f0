/*
 * Reads a JPEG into memory and asks LocateDamage whether its content breaks at some row. A file
 * that cannot be opened gives nullopt just as an unbroken one does, so the caller's verdict then
 * stands.
 */
#include "cli/deep_check.h"

#include <cstddef>
#include <span>
#include <vector>

#include "enhance/damage.h"
#include "platform/file.h"

namespace kz::cli {

std::optional<ContentBreak> FindContentBreak(const std::u16string& path, std::int64_t size) {
  if (size <= 0) return std::nullopt;
  auto file = platform::File::Open(path, platform::FileMode::kReadBinary);
  if (!file.ok()) return std::nullopt;
  std::vector<std::byte> bytes(static_cast<std::size_t>(size));
  // Shrinks to what was really read, so a file cut since it was measured is not searched with
  // zeros at its end.
  bytes.resize(file->Read(bytes));
  try {
    const enhance::DamageFinding found =
        enhance::LocateDamage(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    if (!found.content_break) return std::nullopt;
    return ContentBreak{found.first_bad_row, found.height};
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

// Row 120 of a picture 800 rows high gives "suspect", a tab and "120/800".
std::string SuspectVerdict(const ContentBreak& found) {
  return "suspect\t" + std::to_string(found.row) + "/" + std::to_string(found.height);
}

}  // namespace kz::cli
