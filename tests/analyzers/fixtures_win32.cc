// The fixtures that ask the system itself, on Windows: the command interpreter's output and a
// fresh folder under the user's temporary folder.
#include <cstdio>
#include <random>
#include <stdexcept>

#include "fixtures.h"

namespace kz::test {

Bytes RunCommand(const std::string& command, int* status) {
  Bytes output;
  std::FILE* pipe = _popen(command.c_str(), "rb");
  if (pipe == nullptr) throw std::runtime_error("popen failed: " + command);
  std::uint8_t buffer[65536];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
    output.insert(output.end(), buffer, buffer + n);
  // The command's exit code itself; -1 when it could not be waited for.
  const int rc = _pclose(pipe);
  if (status != nullptr) *status = rc;
  return output;
}

TempDir::TempDir() {
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto candidate =
        std::filesystem::temp_directory_path() / ("kztest-" + std::to_string(random()));
    std::error_code error;
    // Made here, not found: a folder that already exists is someone else's.
    if (std::filesystem::create_directory(candidate, error)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("no temporary folder could be made");
}

}  // namespace kz::test
