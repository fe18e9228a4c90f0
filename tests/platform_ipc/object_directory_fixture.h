// POSIX tests: points XDG_RUNTIME_DIR at a fresh temporary folder for the test's lifetime, so
// tests that run at the same time never meet each other's objects; helpers inherit it.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace kz::platform::testing {

class IsolatedObjectDirectory {
 public:
  IsolatedObjectDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kz_ipc_XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    if (old != nullptr) old_ = old;
    had_old_ = old != nullptr;
    ::setenv("XDG_RUNTIME_DIR", root_.c_str(), 1);
  }
  ~IsolatedObjectDirectory() {
    if (had_old_) {
      ::setenv("XDG_RUNTIME_DIR", old_.c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  IsolatedObjectDirectory(const IsolatedObjectDirectory&) = delete;
  IsolatedObjectDirectory& operator=(const IsolatedObjectDirectory&) = delete;
  const std::string& root() const { return root_; }
  std::string objects() const { return root_ + "/KZImgRepair"; }

 private:
  std::string root_;
  std::string old_;
  bool had_old_ = false;
};

}  // namespace kz::platform::testing
