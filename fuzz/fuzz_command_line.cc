// Fuzz target: the command-line splitter and joiner. The input is a UTF-16 line (two bytes a
// unit); splitting must never fail, and what the joiner makes of the pieces must split back into
// exactly them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/process.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  std::u16string line;
  for (std::size_t i = 0; i + 1 < size; i += 2)
    line += static_cast<char16_t>(data[i] | (data[i + 1] << 8));

  const std::vector<std::u16string> args = kz::platform::SplitCommandLine(line);
  if (args.empty()) __builtin_trap();  // the program name is always there, even empty
  const auto joined = kz::platform::JoinCommandLine(args);
  // Only a quote in the program name cannot be joined; the splitter never leaves one there.
  if (!joined) __builtin_trap();
  if (kz::platform::SplitCommandLine(*joined) != args) __builtin_trap();

  // The input's halves as arguments of their own, each whatever it holds.
  const std::size_t half = line.size() / 2;
  std::vector<std::u16string> argv = {u"prog", line.substr(0, half), line.substr(half)};
  const auto line2 = kz::platform::JoinCommandLine(argv);
  if (line.find(u'\0') != std::u16string::npos) {
    if (line2) __builtin_trap();
  } else if (!line2 || kz::platform::SplitCommandLine(*line2) != argv) {
    __builtin_trap();
  }
  return 0;
}
