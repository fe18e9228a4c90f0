// Captures the GIF walk's diagnostic lines in a file of the test's own.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures.h"

namespace kz::test {

class Diagnostics {
 public:
  // A named file in a fresh folder, not std::tmpfile(): on Windows that can fail when many
  // tests start at once, and a null stream would only show later, as a crash in the analyzer.
  Diagnostics() : stream_(std::fopen((dir_.path() / "diagnostics.txt").string().c_str(), "w+b")) {
    if (stream_ == nullptr)
      throw std::runtime_error("no diagnostics file in " + dir_.path().string());
  }
  ~Diagnostics() { std::fclose(stream_); }
  Diagnostics(const Diagnostics&) = delete;
  Diagnostics& operator=(const Diagnostics&) = delete;

  std::FILE* stream() const { return stream_; }

  // The lines written since the last call. The analyzer keeps writing at the end, so reading
  // resumes where the last call stopped.
  std::vector<std::string> TakeLines() {
    std::fflush(stream_);
    std::fseek(stream_, read_, SEEK_SET);
    std::vector<std::string> lines;
    char line[256];
    while (std::fgets(line, sizeof line, stream_) != nullptr) lines.emplace_back(line);
    read_ = std::ftell(stream_);
    // A write after a read needs a seek between them.
    std::fseek(stream_, 0, SEEK_END);
    return lines;
  }

 private:
  TempDir dir_;
  std::FILE* const stream_;
  long read_ = 0;
};

}  // namespace kz::test
