// One in-memory exchange with the running service (copy-in, repair of a small GIF, copy-out)
// against the two plain 50 MiB copies that every exchange makes, in the same run; and the
// service's resident memory when idle and after 100 requests (counters of the Resident run).
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "block_peer.h"
#include "host/host_constants.h"
#include "host_test_support.h"

namespace kz::host::testing {
namespace {

namespace fs = std::filesystem;

// VmRSS of a process in KiB; -1 when it cannot be read.
long ResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

struct RunningService {
  Sandbox sandbox;
  Child controller = StartNamedProcess(sandbox, "QXUI.exe");
  Child service = StartService(ProgramFolder());
  bool ready = WaitForServiceWindow(milliseconds(10'000));
};

void BM_TwoBlockCopies(benchmark::State& state) {
  auto shared = std::unique_ptr<std::byte[]>(new std::byte[CHANNEL_BLOCK_SIZE]);
  auto copy = std::unique_ptr<std::byte[]>(new std::byte[CHANNEL_BLOCK_SIZE]);
  std::memset(shared.get(), 1, CHANNEL_BLOCK_SIZE);
  std::memset(copy.get(), 2, CHANNEL_BLOCK_SIZE);
  for (auto _ : state) {
    std::memcpy(copy.get(), shared.get(), CHANNEL_BLOCK_SIZE);
    benchmark::ClobberMemory();
    std::memcpy(shared.get(), copy.get(), CHANNEL_BLOCK_SIZE);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_TwoBlockCopies)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer's side of one exchange includes the service's pause after it and its wait for the
// next request; the figure is the whole round trip as the application sees it.
void BM_InMemoryExchange(benchmark::State& state) {
  RunningService running;
  if (!running.ready) {
    state.SkipWithError("the service did not start");
    return;
  }
  const DamagedGif gif = MakeDamagedGif();
  std::uint64_t id = 0;
  for (auto _ : state) {
    const auto exchange = ExchangeInBlock(2, ++id, gif.damaged);
    if (!exchange || !exchange->header.repaired) {
      state.SkipWithError("no reply");
      break;
    }
  }
}
BENCHMARK(BM_InMemoryExchange)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

void BM_Resident(benchmark::State& state) {
  RunningService running;
  if (!running.ready) {
    state.SkipWithError("the service did not start");
    return;
  }
  const auto pid = static_cast<pid_t>(running.service.id());
  const long idle = ResidentKiB(pid);
  const DamagedGif gif = MakeDamagedGif();
  const fs::path file = running.sandbox.work() / "a.gif";
  WriteBytes(file, gif.damaged);
  for (auto _ : state) {
    // 100 requests: 50 path requests and 50 in-memory exchanges.
    for (int i = 0; i < 50; ++i) {
      (void)SendToService(PATH_REQUEST_TAG, PathPayload(ToU16(file)));
      (void)ExchangeInBlock(2, static_cast<std::uint64_t>(i), gif.damaged);
    }
  }
  state.counters["idle_MiB"] = static_cast<double>(idle) / 1024.0;
  state.counters["after100_MiB"] = static_cast<double>(ResidentKiB(pid)) / 1024.0;
}
BENCHMARK(BM_Resident)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace kz::host::testing

BENCHMARK_MAIN();
