// The signals that count as interrupts, shared by the interrupt wait and RunAndWait.
#pragma once

#include <signal.h>

namespace kz::platform::posix {

inline sigset_t InterruptSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace kz::platform::posix
