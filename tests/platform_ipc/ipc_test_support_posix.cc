// The test support on POSIX: an object directory of the test's own and posix_spawn.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "ipc_test_support.h"
#include "object_directory_fixture.h"

// Runs helper programs as child processes started by posix_spawn and tracks each by its process
// id, where -1 stands for no child to signal or reap. Wait reaps the child and clears the id; the
// destructor kills and reaps one that is left. An ObjectIsolation must be built before the helper,
// whose environment is copied at the spawn.
extern char** environ;

namespace kz::platform::testing {

struct ObjectIsolation::Impl {
  IsolatedObjectDirectory directory;
};

ObjectIsolation::ObjectIsolation() : impl_(std::make_unique<Impl>()) {}
ObjectIsolation::~ObjectIsolation() = default;

struct Helper::Impl {
  pid_t pid = -1;
};

Helper::Helper(const std::string& program, std::vector<std::string> args)
    : impl_(std::make_unique<Impl>()) {
  std::vector<std::string> argv = {std::string(KZ_PROGRAM_DIR) + "/" + program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw;
  for (auto& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  if (::posix_spawn(&impl_->pid, raw[0], nullptr, nullptr, raw.data(), environ) != 0)
    impl_->pid = -1;
}

Helper::~Helper() {
  if (impl_->pid > 0) {
    ::kill(impl_->pid, SIGKILL);
    ::waitpid(impl_->pid, nullptr, 0);
  }
}

bool Helper::started() const {
  return impl_->pid > 0;
}

int Helper::Wait() {
  int status = 0;
  if (impl_->pid <= 0 || ::waitpid(impl_->pid, &status, 0) != impl_->pid) return -1;
  // Once reaped, the id may be given to another process, so Kill and the destructor must not use
  // it again.
  impl_->pid = -1;
  // Death by SIGKILL (9) gives 128 + 9 = 137, kHelperKilled.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void Helper::Kill() {
  if (impl_->pid > 0) ::kill(impl_->pid, SIGKILL);
}

}  // namespace kz::platform::testing
