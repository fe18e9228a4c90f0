// Interrupts on POSIX: blocked in every thread, so that they wait for sigwait instead of ending
// the process.
#include "platform/interrupt.h"

#include <pthread.h>
#include <signal.h>

#include "platform/posix/interrupt_signals.h"

namespace kz::platform {

void CatchInterrupts() {
  const sigset_t set = posix::InterruptSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void WaitForInterrupt() {
  const sigset_t set = posix::InterruptSignals();
  int signal = 0;
  while (sigwait(&set, &signal) != 0) {
  }
}

}  // namespace kz::platform

namespace kz::platform {

void KeepRunningPastFileSizeLimit() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, nullptr);
}

}  // namespace kz::platform
