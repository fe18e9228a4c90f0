// Shared by the cross-process tests, on both backends: keeping a test's named objects apart from
// other tests', and the helper process that plays the other side.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace kz::platform::testing {

// POSIX: a fresh object directory (XDG_RUNTIME_DIR) for the test's lifetime, which helpers
// inherit. Win32: named objects live in the session, which every test shares, so there is
// nothing to set up: the executables of this folder use names of their own, and their cases
// take turns through a ctest resource lock (see CMakeLists.txt).
class ObjectIsolation {
 public:
  ObjectIsolation();
  ~ObjectIsolation();
  ObjectIsolation(const ObjectIsolation&) = delete;
  ObjectIsolation& operator=(const ObjectIsolation&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A program of the program folder ("kz_ipc_test_helper" unless named), started with these
// arguments and no shell. Killed and waited for when destroyed.
class Helper {
 public:
  explicit Helper(std::vector<std::string> args) : Helper("kz_ipc_test_helper", std::move(args)) {}
  Helper(const std::string& program, std::vector<std::string> args);
  ~Helper();
  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;

  bool started() const;
  // The exit code (kHelperKilled after Kill); -1 when it was not started or already waited for.
  int Wait();
  void Kill();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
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
  kHelperKilled = 137,  // 128 + SIGKILL as a POSIX shell reports it; TerminateProcess's code
};

}  // namespace kz::platform::testing
