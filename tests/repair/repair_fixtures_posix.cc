/*
 * Asks jpeginfo, run through the shell, whether it accepts a file; exit status 0 means yes.
 */
#include "fixtures.h"
#include "repair_fixtures.h"

namespace kz::test {

std::optional<bool> SystemJpegReaderAccepts(const std::filesystem::path& file) {
  std::string quoted = "'";
  for (const char c : file.string()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  // Counts as a refusal unless RunCommand changes it.
  int status = -1;
  RunCommand("jpeginfo -c " + quoted + " >/dev/null 2>&1", &status);
  return status == 0;
}

}  // namespace kz::test
