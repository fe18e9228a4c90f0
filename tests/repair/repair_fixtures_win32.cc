#include "repair_fixtures.h"

namespace kz::test {

// Windows brings no JPEG checker for the command line.
std::optional<bool> SystemJpegReaderAccepts(const std::filesystem::path& /*file*/) {
  return std::nullopt;
}

}  // namespace kz::test
