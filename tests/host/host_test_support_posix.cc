// The test's own children and sandbox on POSIX: spawned and reaped by pid, isolated by the
// object directory and registry store that the variables point at.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "host_test_support.h"
#include "platform/text.h"

// Runs the tests' child processes by pid and gives each test its own directories. Sandbox sets its
// variables in the test process itself and the spawn passes `environ` on, so a sandbox must exist
// before the children that are to use it. A Child owns its pid until it is reaped, and an id_ of 0
// means there is nothing left to signal or wait for.
extern char** environ;

namespace kz::host::testing {

namespace fs = std::filesystem;

std::string AnsiArgument(const std::u16string& text) {
  return platform::Utf16ToUtf8(text).value_or("");
}

Sandbox::Sandbox() {
  std::string pattern = (fs::temp_directory_path() / "kz_host_XXXXXX").string();
  root_ = ::mkdtemp(pattern.data());
  fs::create_directories(root_ / "run");
  // The runtime directory is meant for its owner alone, so the mode is set outright whatever the
  // umask left.
  fs::permissions(root_ / "run", fs::perms::owner_all, fs::perm_options::replace);
  fs::create_directories(root_ / "data");
  work_ = root_ / "work";
  fs::create_directories(work_);
  ::setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
}

Sandbox::~Sandbox() {
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

Child::Child(const std::vector<std::string>& argv, const fs::path& stdoutFile) {
  std::vector<char*> raw;
  for (const auto& arg : argv) raw.push_back(const_cast<char*>(arg.c_str()));
  raw.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!stdoutFile.empty())
    posix_spawn_file_actions_addopen(&actions, 1, stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
  pid_t pid = 0;
  // argv[0] is used as a path, with no search through PATH. A failed spawn leaves id_ at 0, which
  // started() reports.
  if (::posix_spawn(&pid, raw[0], &actions, nullptr, raw.data(), environ) == 0) id_ = pid;
  posix_spawn_file_actions_destroy(&actions);
}

Child::~Child() {
  Kill();
  if (id_ > 0) ::waitpid(static_cast<pid_t>(id_), nullptr, 0);
}

Child::Child(Child&& other) noexcept : id_(other.id_) {
  other.id_ = 0;
}

// The old child is killed and reaped first, or it would outlive its owner; without the self-check
// an object would kill its own child.
Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    Kill();
    if (id_ > 0) ::waitpid(static_cast<pid_t>(id_), nullptr, 0);
    id_ = other.id_;
    other.id_ = 0;
  }
  return *this;
}

std::optional<int> Child::WaitFor(milliseconds timeout) {
  if (id_ <= 0) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(static_cast<pid_t>(id_), &status, WNOHANG);
    if (done == id_) {
      // Once reaped, the pid may be reused, so forgetting it keeps a later Kill from hitting a
      // stranger. A child ended by SIGKILL (9) gives 137.
      id_ = 0;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(milliseconds(10));
  }
}

// Only sends the signal; id_ stays set so that WaitFor or the destructor can still reap the child.
void Child::Kill() {
  if (id_ > 0) ::kill(static_cast<pid_t>(id_), SIGKILL);
}

Child StartNamedProcess(const Sandbox& sandbox, const std::string& name) {
  // The kernel names a process after the file it was started from, links included.
  const fs::path folder = sandbox.root() / ("named_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path link = folder / name;
  std::error_code ignored;
  fs::remove(link, ignored);
  fs::create_symlink("/bin/sleep", link);
  return Child({link.string(), "100000"});
}

}  // namespace kz::host::testing
