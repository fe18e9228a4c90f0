// Starting programs and listing processes on POSIX.
//
// Divisions: (1) reaping: the waiter threads and the fallback list; (2) StartProcess:
// posix_spawn of the application path itself; (3) the process list from /proc.
#include "platform/process.h"

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/posix/errno_status.h"
#include "platform/text.h"

extern char** environ;

namespace kz::platform {
namespace {

// ---- (1) Reaping ----------------------------------------------------------------------------

// An exit status as Win32 would report it: the code itself, or 128 + signal like shells.
std::int32_t ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Children whose waiter thread could not be made; reaped without blocking on the next start.
std::mutex unreaped_mutex;
std::vector<pid_t> unreaped;

void ReapLeftovers() {
  std::lock_guard lock(unreaped_mutex);
  std::erase_if(unreaped, [](pid_t pid) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    return r == pid || (r < 0 && errno == ECHILD);
  });
}

void ReapInBackground(pid_t pid) {
  try {
    std::thread([pid] {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    std::lock_guard lock(unreaped_mutex);
    unreaped.push_back(pid);
  }
}

// ---- (2) Starting a program -----------------------------------------------------------------

// The child starts as a program started afresh would: nothing blocked and every signal at its
// default action, whatever this process (or the thread calling) does with them; otherwise a
// service started by a program that blocks or ignores interrupts could not be ended by them.
class SpawnAttributes {
 public:
  SpawnAttributes() {
    initialised_ = posix_spawnattr_init(&attributes_) == 0;
    if (!initialised_) return;
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    ok_ =
        posix_spawnattr_setsigmask(&attributes_, &none) == 0 &&
        posix_spawnattr_setsigdefault(&attributes_, &all) == 0 &&
        posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
  }
  ~SpawnAttributes() {
    if (initialised_) posix_spawnattr_destroy(&attributes_);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  bool ok() const { return ok_; }
  const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_{};
  bool initialised_ = false;
  bool ok_ = false;
};

class SpawnFileActions {
 public:
  SpawnFileActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
  ~SpawnFileActions() {
    if (ok_) posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnFileActions(const SpawnFileActions&) = delete;
  SpawnFileActions& operator=(const SpawnFileActions&) = delete;
  bool ok() const { return ok_; }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
  bool ok_ = false;
};

}  // namespace

std::int32_t StartProcess(const std::u16string& application, const std::u16string& commandLine) {
  ReapLeftovers();
  const auto path = Utf16ToUtf8(application);
  // A zero would cut the path to another one than the caller named.
  if (!path || path->empty() || path->find('\0') != std::string::npos) return -1;

  std::vector<std::string> args;
  for (const auto& arg : SplitCommandLine(commandLine)) {
    auto narrow = Utf16ToUtf8(arg);
    if (!narrow) return -1;
    args.push_back(std::move(*narrow));
  }
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  // Nothing but the standard streams is inherited, whatever lacks O_CLOEXEC elsewhere.
  SpawnFileActions actions;
  if (!actions.ok() || posix_spawn_file_actions_addclosefrom_np(actions.get(), 3) != 0) return -1;

  SpawnAttributes attributes;
  if (!attributes.ok()) return -1;

  pid_t pid = -1;
  // glibc's posix_spawn waits until the child has run execve, so a missing or unrunnable
  // program is reported here rather than as an exit code of 127.
  if (posix_spawn(&pid, path->c_str(), actions.get(), attributes.get(), argv.data(), environ) != 0)
    return -1;

  int status = 0;
  pid_t r;
  do {
    r = waitpid(pid, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == pid) return ExitCodeOf(status);
  if (r < 0) return -1;  // someone else reaped it (SIGCHLD ignored): no code can be read
  ReapInBackground(pid);
  return static_cast<std::int32_t>(kStillActive);
}

// ---- (3) The process list -------------------------------------------------------------------

namespace {

constexpr std::size_t kCommLength = 15;  // TASK_COMM_LEN - 1: the kernel cuts longer names

// nullopt with errno set when the file cannot be read.
std::optional<std::string> ReadSmallFile(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "re");
  if (f == nullptr) return std::nullopt;
  char buffer[256];
  const std::size_t n = std::fread(buffer, 1, sizeof buffer, f);
  std::fclose(f);
  return std::string(buffer, n);
}

std::string ExecutableBaseName(const std::string& pid_dir) {
  char buffer[4096];
  const ssize_t n = readlink((pid_dir + "/exe").c_str(), buffer, sizeof buffer);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) return {};
  std::string path(buffer, static_cast<std::size_t>(n));
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
  return path.substr(path.rfind('/') + 1);
}

// A process's file that cannot be read because the process has ended (or is hidden from us);
// any other failure (no descriptors, no memory) says nothing about the process.
bool GoneOrHidden(int error) {
  return error == ENOENT || error == ESRCH || error == EACCES;
}

// A zombie ('Z') or dead ('X') process, read from the state field that follows the name in
// /proc/PID/stat (the name may itself hold ')' and spaces, so the last ')' ends it). A process
// whose stat cannot be read has ended too; nullopt when the file could not be read for another
// reason (errno tells which).
std::optional<bool> HasEnded(const std::string& dir) {
  const auto stat = ReadSmallFile(dir + "/stat");
  if (!stat) {
    if (GoneOrHidden(errno)) return true;
    return std::nullopt;
  }
  const auto close = stat->rfind(')');
  if (close == std::string::npos || close + 2 >= stat->size()) return true;
  const char state = (*stat)[close + 2];
  return state == 'Z' || state == 'X';
}

}  // namespace

Result<std::vector<std::string>> ListProcessNames() {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return posix::FromErrno("opendir /proc");
  std::vector<std::string> names;
  while (const dirent* entry = readdir(proc)) {
    const std::string_view pid = entry->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string_view::npos) continue;
    const std::string dir = "/proc/" + std::string(pid);
    // A process that ended since readdir simply drops out, as it would from a snapshot; so does
    // one that has ended but is not yet reaped, which a snapshot of running processes lacks too.
    // A listing that silently dropped a process it could not read would tell the watchdog that
    // its application is gone: a failure to read is the failure of the whole listing.
    const auto ended = HasEnded(dir);
    if (!ended) {
      const Status failed = posix::FromErrno("read " + dir + "/stat");
      closedir(proc);
      return failed;
    }
    if (*ended) continue;
    auto comm = ReadSmallFile(dir + "/comm");
    if (!comm) {
      if (GoneOrHidden(errno)) continue;
      const Status failed = posix::FromErrno("read " + dir + "/comm");
      closedir(proc);
      return failed;
    }
    if (!comm->empty() && comm->back() == '\n') comm->pop_back();
    if (comm->size() == kCommLength) {
      std::string full = ExecutableBaseName(dir);
      if (full.size() > kCommLength && full.starts_with(*comm)) *comm = std::move(full);
    }
    names.push_back(std::move(*comm));
  }
  closedir(proc);
  return names;
}

}  // namespace kz::platform
