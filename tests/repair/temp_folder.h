// A fresh folder per test, removed with everything in it at the end, and the UTF-16 spelling of
// paths inside it.
#pragma once

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

#include "platform/text.h"

namespace kz::testing {

class TempFolder {
 public:
  TempFolder() {
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      const auto candidate =
          std::filesystem::temp_directory_path() / ("kz_repair_" + std::to_string(random()));
      // Made here, not found: a folder that already exists is someone else's.
      if (std::filesystem::create_directory(candidate)) path_ = candidate;
    }
    if (path_.empty()) throw std::runtime_error("no temporary folder could be made");
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline std::u16string U16(const std::filesystem::path& path) {
  return path.u16string();
}
inline std::string U8(const std::u16string& text) {
  return *platform::Utf16ToUtf8(text);
}
// A path given in UTF-16, for the standard library's file operations.
inline std::filesystem::path Native(const std::u16string& text) {
  return std::filesystem::path(text);
}

}  // namespace kz::testing
