// Round trips between two processes: a 4096-byte copy-data send to a window and a named event's
// set-to-wake, each beside a pipe ping-pong of the same shape as the yardstick. The second
// process is a fork of this one, so both sides run the same build.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/named_event.h"
#include "platform/window.h"

namespace kz::platform {
namespace {

constexpr char kTitle[] = "KZBench_Window";

std::intptr_t BenchProc(const Message& message) {
  switch (message.id) {
    case MessageId::kCopyData:
      return static_cast<std::intptr_t>(message.copy_data.bytes.size());
    case MessageId::kDestroy:
      PostQuitMessage(0);
      return 0;
    default:
      return DefaultWindowProc(message);
  }
}

[[noreturn]] void ServeWindow() {
  if (!RegisterWindowClass("KZBench_Class", BenchProc).ok()) _exit(1);
  auto window = CreateHiddenWindow("KZBench_Class", kTitle);
  if (!window.ok()) _exit(1);
  Message message;
  for (;;) {
    const NextMessage got = GetNextMessage(message);
    if (got == NextMessage::kQuit) break;
    if (got == NextMessage::kMessage) DispatchWindowMessage(message);
  }
  _exit(0);
}

void BM_CopyDataRoundTrip(benchmark::State& state) {
  const pid_t child = fork();
  if (child == 0) ServeWindow();
  Result<WindowHandle> window = Status(StatusCode::kNotFound, "");
  for (int i = 0; i < 5000 && !window.ok(); ++i) {
    window = FindWindowByTitle(kTitle);
    if (!window.ok()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!window.ok()) {
    state.SkipWithError("window did not appear");
    return;
  }
  const std::vector<std::byte> payload(static_cast<std::size_t>(state.range(0)), std::byte{7});
  for (auto _ : state) {
    auto result = SendCopyData(*window, 9999, payload);
    if (!result.ok() || *result != state.range(0)) {
      state.SkipWithError("send failed");
      break;
    }
  }
  (void)SendClose(*window);
  waitpid(child, nullptr, 0);
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CopyDataRoundTrip)->Arg(4096)->UseRealTime();

// The yardstick: the same exchange over two pipes, `size` bytes there and 8 bytes back.
void BM_PipeRoundTrip(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  int to_child[2], to_parent[2];
  if (pipe(to_child) != 0 || pipe(to_parent) != 0) {
    state.SkipWithError("pipe");
    return;
  }
  const pid_t child = fork();
  if (child == 0) {
    close(to_child[1]);  // or the read below never sees the end
    close(to_parent[0]);
    std::vector<char> buffer(size);
    for (;;) {
      std::size_t got = 0;
      while (got < size) {
        const ssize_t n = read(to_child[0], buffer.data() + got, size - got);
        if (n <= 0) _exit(0);
        got += static_cast<std::size_t>(n);
      }
      const std::int64_t reply = static_cast<std::int64_t>(size);
      if (write(to_parent[1], &reply, sizeof reply) != sizeof reply) _exit(1);
    }
  }
  close(to_child[0]);
  close(to_parent[1]);
  const std::vector<char> payload(size, 7);
  for (auto _ : state) {
    std::int64_t reply = 0;
    if (write(to_child[1], payload.data(), size) != static_cast<ssize_t>(size) ||
        read(to_parent[0], &reply, sizeof reply) != sizeof reply) {
      state.SkipWithError("pipe round trip");
      break;
    }
  }
  close(to_child[1]);
  close(to_parent[0]);
  waitpid(child, nullptr, 0);
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PipeRoundTrip)->Arg(4096)->Arg(1)->UseRealTime();

// Set -> wake across processes, twice per iteration: this side sets "ping" and waits for
// "pong", which the other side sets when it has woken on "ping". One wake is half the time.
void BM_EventSetWakeRoundTrip(benchmark::State& state) {
  auto ping = NamedEvent::CreateOrOpen("KZBench_Ping");
  auto pong = NamedEvent::CreateOrOpen("KZBench_Pong");
  auto stop = NamedEvent::CreateOrOpen("KZBench_Stop");
  if (!ping.ok() || !pong.ok() || !stop.ok()) {
    state.SkipWithError("events");
    return;
  }
  (void)ping->Reset();
  (void)pong->Reset();
  (void)stop->Reset();
  const pid_t child = fork();
  if (child == 0) {
    for (;;) {
      if (!ping->Wait().ok()) _exit(1);
      if (stop->Wait(std::chrono::milliseconds(0)).ok()) _exit(0);
      (void)ping->Reset();  // before answering, so the next ping cannot be lost
      (void)pong->Set();
    }
  }
  for (auto _ : state) {
    (void)ping->Set();
    if (!pong->Wait().ok()) {
      state.SkipWithError("wait");
      break;
    }
    (void)pong->Reset();
  }
  (void)stop->Set();
  (void)ping->Set();
  waitpid(child, nullptr, 0);
}
BENCHMARK(BM_EventSetWakeRoundTrip)->UseRealTime();

}  // namespace
}  // namespace kz::platform

int main(int argc, char** argv) {
  // Objects of this run only, in a folder of its own.
  std::string dir = (std::filesystem::temp_directory_path() / "kz_bench_XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) return 1;
  setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(dir);
  return 0;
}
