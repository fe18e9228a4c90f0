// Standard output sent to a file while the object lives, so that a program started meanwhile
// (which inherits our standard streams) writes there.
#pragma once

#include <cstdint>
#include <filesystem>

namespace kz::test {

class StdoutToFile {
 public:
  explicit StdoutToFile(const std::filesystem::path& file);
  ~StdoutToFile();
  StdoutToFile(const StdoutToFile&) = delete;
  StdoutToFile& operator=(const StdoutToFile&) = delete;

  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
  std::intptr_t saved_ = -1;  // the previous output: a descriptor on POSIX, a handle on Win32
};

}  // namespace kz::test
