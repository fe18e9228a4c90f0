// KZImgRepair: the windowless repair service. It takes no options but --version, which prints
// the version and ends; other arguments are ignored, so the service starts as it does with none.
// The channel objects exist before main runs (channel_context.cc).
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "host/host_constants.h"
#include "host/outstanding_threads.h"
#include "host/service_window.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::puts("KZImgRepair " KZ_VERSION);
    return 0;
  }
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
