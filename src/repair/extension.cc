/*
 * Takes the extension from SplitPath with that part's capacity set to 20, so 19 characters fit; a
 * failed split gives empty text.
 */
#include "repair/extension.h"

#include "repair/path_split.h"

namespace kz {

namespace {
constexpr std::size_t kExtensionCapacity = 20;  // characters, terminator included
}  // namespace

std::u16string ExtractExtension(const std::u16string& path) {
  PartCapacities capacities;
  capacities.extension = kExtensionCapacity;
  auto parts = SplitPath(path, capacities);
  return parts ? std::move(parts->extension) : std::u16string();
}

}  // namespace kz
