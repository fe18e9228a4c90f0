// KZImgRepair: the windowless repair service. It takes no options; the channel objects exist
// before main runs (channel_context.cc).
#include <cstdlib>

#include "host/host_constants.h"
#include "host/outstanding_threads.h"
#include "host/service_window.h"

int main() {
  const int exitCode = kz::host::ServiceMain();

  // Teardown frees the coordinator's buffers, the published strings and the channel objects.
  // Threads that may still use them (an abandoned repair, or a worker or watchdog whose partner
  // could not start) are waited for first. A repair that is stuck for longer than the
  // longest repair wait is not worth a service that outlives its application: the process then
  // ends without running the destructors, so nothing it uses is ever freed under it.
  if (kz::host::WaitForOutstandingThreads(kz::host::MEMORY_REPAIR_TIMEOUT_MS) !=
      kz::platform::WaitResult::kFinished)
    std::_Exit(exitCode);
  return exitCode;
}
