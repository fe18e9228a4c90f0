// Writing a repaired copy beside the damaged file without ever replacing a file that is there.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "repair/repaired_file_name.h"

namespace kz {

// Creates the copy under the first free repaired name of `path` and writes `bytes` to it; returns
// the name written, or empty when no copy exists afterwards. The file is created exclusively, so
// a name taken after it was found free is left alone and the search goes on with the next number
// (never back to a lower one). A copy that cannot be written whole is removed: an empty result
// never leaves a partial file, and a non-empty one names a complete copy.
std::u16string CreateRepairedCopy(const std::u16string& path, std::span<const std::byte> bytes);
std::u16string CreateRepairedCopy(const std::u16string& path, std::span<const std::byte> bytes,
                                  const ExistenceTest& exists);

}  // namespace kz
