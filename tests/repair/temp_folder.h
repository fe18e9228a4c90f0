// A fresh folder per test, removed with everything in it at the end, and the UTF-16 spelling of
// paths inside it.
#pragma once

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "platform/text.h"

namespace kz::testing {

class TempFolder {
 public:
  TempFolder() {
    static std::atomic<int> sequence{0};
    path_ = std::filesystem::temp_directory_path() /
            ("kz_repair_" + std::to_string(getpid()) + "_" + std::to_string(sequence++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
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
  return *platform::Utf8ToUtf16(path.string());
}
inline std::string U8(const std::u16string& text) {
  return *platform::Utf16ToUtf8(text);
}

}  // namespace kz::testing
