// Captures the GIF walk's diagnostic lines in a temporary stream.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace kz::test {

class Diagnostics {
 public:
  Diagnostics() : stream_(std::tmpfile()) {}
  ~Diagnostics() { std::fclose(stream_); }
  Diagnostics(const Diagnostics&) = delete;
  Diagnostics& operator=(const Diagnostics&) = delete;

  std::FILE* stream() const { return stream_; }

  // The lines written since the last call.
  std::vector<std::string> TakeLines() {
    std::fflush(stream_);
    std::rewind(stream_);
    std::vector<std::string> lines;
    char line[256];
    while (std::fgets(line, sizeof line, stream_) != nullptr) lines.emplace_back(line);
    // The same stream stays in use: the analyzer holds it.
    if (ftruncate(fileno(stream_), 0) != 0) lines.emplace_back("(could not truncate)");
    std::rewind(stream_);
    return lines;
  }

 private:
  std::FILE* const stream_;
};

}  // namespace kz::test
