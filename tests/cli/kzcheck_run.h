// Runs kzcheck from the program folder, no shell between, its standard output read from a file.
#pragma once

#include <string>
#include <vector>

#include "fixtures.h"

namespace kz::test {

struct Outcome {
  int status;
  std::string out;  // the line ends of a Windows console program read as "\n"
};

Outcome Kzcheck(const TempDir& dir, const std::vector<std::string>& args);

// The lines of text without the GIF walk's block lines, which share standard output.
std::string WithoutBlockLines(const std::string& text);

}  // namespace kz::test
