// Splitting a path into drive, directory, base name and extension by the Windows C runtime's
// rule, with that routine's fixed part buffers: a part that does not fit fails the whole split,
// so that no caller ever builds a name from a part that was cut short.
#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace kz {

struct PathParts {
  std::u16string drive;      // "C:" or empty
  std::u16string directory;  // up to and including the last '\' or '/', or empty
  std::u16string baseName;   // the file name without its extension
  std::u16string extension;  // from the last dot of the file name, dot included, or empty
};

// Buffer sizes in UTF-16 characters, terminator included: a part fits when it is shorter than its
// capacity. kUnbounded stands for a part the caller does not ask for.
struct PartCapacities {
  static constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();
  std::size_t drive = kUnbounded;
  std::size_t directory = kUnbounded;
  std::size_t baseName = kUnbounded;
  std::size_t extension = kUnbounded;
};

// Drive: the first two characters when the second is ':'. Directory: what follows, up to and
// including the last '\' or '/'. Extension: from the last '.' of the rest. Base name: the rest
// before it. nullopt when a part does not fit its capacity, or when the path holds a zero
// character (the C routine would see a shorter path than the one that is asked about).
std::optional<PathParts> SplitPath(std::u16string_view path, const PartCapacities& capacities);

}  // namespace kz
