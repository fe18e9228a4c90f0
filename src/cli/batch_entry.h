// One thing a batch run lists: a file to check, or a path that cannot be checked and why.
#pragma once

#include <cstdint>
#include <string>

namespace kz::cli {

struct BatchEntry {
  std::u16string path;      // as the OS is given it
  std::string shown;        // as printed: UTF-8 (on POSIX the argument's own bytes)
  std::u16string relative;  // below the folder argument it was found in; the file name for a
                            // file argument
  std::uint64_t size = 0;
  std::string problem;  // not empty: unreadable, for this reason
  // Named on the command line rather than found by a walk: an argument that cannot be read is
  // an error message, as it always was, not a listing line.
  bool argument = false;
};

}  // namespace kz::cli
