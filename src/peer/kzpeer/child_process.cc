/*
 * Turns SIGINT and SIGTERM from events that end the process into signals collected at chosen
 * points. Both are first blocked in the calling thread; the wait for a child command then picks
 * them up between its checks on that child and forwards them, while the plain wait just consumes
 * one. Both waits depend on that earlier blocking, because sigwait and sigtimedwait need their
 * signals to be blocked already.
 */
#include "peer/kzpeer/child_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace kz::peer {

namespace {

sigset_t InterruptSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

void BlockInterrupts() {
  const sigset_t set = InterruptSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool TakeProcessName(const std::string& name) {
  return prctl(PR_SET_NAME, name.c_str(), 0, 0, 0) == 0;
}

int RunCommand(const std::vector<std::string>& argv, std::string& error) {
  if (argv.empty()) {
    error = "No command was given.";
    return -1;
  }
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  const sigset_t interrupts = InterruptSignals();
  // A spawned program inherits the blocked mask, so without this empty one a forwarded SIGINT or
  // SIGTERM would stay pending in the child.
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &interrupts);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  const int failed = posix_spawnp(&pid, args[0], nullptr, &attributes, args.data(), environ);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) {
    error = "Cannot run " + argv[0] + ": " + std::strerror(failed) + ".";
    return -1;
  }
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      // SIGTERM is 15, so a child ended by it gives 143.
      if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
      continue;
    }
    if (done < 0 && errno != EINTR) {
      error = "Lost track of " + argv[0] + ".";
      return -1;
    }
    const timespec slice{0, 20'000'000};
    const int signal = sigtimedwait(&interrupts, nullptr, &slice);
    // The child has not been reaped yet, so pid still names it and cannot have been reused.
    if (signal > 0) kill(pid, signal);
  }
}

void WaitForInterrupt() {
  const sigset_t interrupts = InterruptSignals();
  int signal = 0;
  while (sigwait(&interrupts, &signal) != 0) {
  }
}

}  // namespace kz::peer
