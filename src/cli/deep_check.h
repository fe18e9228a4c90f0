// kzcheck check --deep: a look past the decoder's verdict at the picture's content.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kz::cli {

// Where a picture breaks: the first row that no longer shows what the intact file would.
struct ContentBreak {
  int row = 0;
  int height = 0;
};

// For a JPEG file that the decoder passed: the row where its content breaks, or nullopt when it
// does not (or the file cannot be read again). Reads the file itself; size is its measured size.
std::optional<ContentBreak> FindContentBreak(const std::u16string& path, std::int64_t size);

// "suspect\tROW/HEIGHT"
std::string SuspectVerdict(const ContentBreak& found);

}  // namespace kz::cli
