// Running a program to its end on POSIX, with the caught interrupts passed on to it.
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>

#include <cerrno>
#include <string>

#include "platform/posix/errno_status.h"
#include "platform/posix/interrupt_signals.h"
#include "platform/process.h"
#include "platform/text.h"

extern char** environ;

namespace kz::platform {

Result<int> RunAndWait(const std::vector<std::u16string>& argv) {
  if (argv.empty()) return Status(StatusCode::kInvalidArgument, "RunAndWait: no program");
  std::vector<std::string> texts;
  for (const auto& arg : argv) {
    auto text = Utf16ToUtf8(arg);
    if (!text || text->find('\0') != std::string::npos)
      return Status(StatusCode::kInvalidArgument, "RunAndWait: argument not representable");
    texts.push_back(std::move(*text));
  }
  std::vector<char*> args;
  for (auto& text : texts) args.push_back(text.data());
  args.push_back(nullptr);

  // The child starts with every signal unblocked and the interrupts at their default action,
  // whatever this process does with them.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  const sigset_t interrupts = posix::InterruptSignals();
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &interrupts);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  const int failed = posix_spawnp(&pid, args[0], nullptr, &attributes, args.data(), environ);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) return Status(CodeFromErrno(failed), "posix_spawnp " + texts[0]);

  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
      continue;
    }
    if (done < 0 && errno != EINTR) return FromErrno("waitpid " + texts[0]);
    // An interrupt is taken only when this thread has it blocked; otherwise it ends us anyway.
    const timespec slice{0, 20'000'000};
    const int signal = sigtimedwait(&interrupts, nullptr, &slice);
    if (signal > 0) kill(pid, signal);
  }
}

Status SetProcessName(std::string_view name) {
  const std::string text(name);
  if (text.find('\0') != std::string::npos)
    return Status(StatusCode::kInvalidArgument, "prctl PR_SET_NAME");
  if (prctl(PR_SET_NAME, text.c_str(), 0, 0, 0) != 0) return FromErrno("prctl PR_SET_NAME");
  return Status::Ok();
}

}  // namespace kz::platform
