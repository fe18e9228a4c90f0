// Shared by the cross-process tests: an object directory of the test's own, and the helper
// process that plays the other side.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace kz::platform::testing {

// Points XDG_RUNTIME_DIR at a fresh temporary folder for the test's lifetime, so tests that run
// at the same time never meet each other's objects; helpers inherit it.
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
  const std::string& root() const { return root_; }
  std::string objects() const { return root_ + "/KZImgRepair"; }

 private:
  std::string root_;
  std::string old_;
  bool had_old_ = false;
};

// The helper executable, started with posix_spawn (no shell).
class Helper {
 public:
  explicit Helper(std::vector<std::string> args) {
    std::vector<std::string> argv = {std::string(KZ_PROGRAM_DIR) + "/kz_ipc_test_helper"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    if (::posix_spawn(&pid_, raw[0], nullptr, nullptr, raw.data(), environ) != 0) pid_ = -1;
  }
  ~Helper() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;

  bool started() const { return pid_ > 0; }
  // The exit code, or 128 + signal number when it was killed.
  int Wait() {
    int status = 0;
    if (pid_ <= 0 || ::waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  void Kill() {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
  }

 private:
  pid_t pid_ = -1;
};

// Exit codes of the helper.
enum HelperExit {
  kHelperOk = 0,
  kHelperUsage = 2,
  kHelperNotFound = 10,
  kHelperAccessDenied = 11,
  kHelperTooLarge = 12,
  kHelperOtherFailure = 13,
  kHelperTimedOut = 20,
  kHelperMismatch = 30,
  kHelperNotOwned = 40,
};

}  // namespace kz::platform::testing
