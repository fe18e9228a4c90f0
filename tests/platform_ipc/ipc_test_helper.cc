// The second process of the cross-process tests, on both backends. Each mode does one thing and
// says how it went by its exit code (see ipc_test_support.h); "result=<n>" on stdout carries a
// send's result.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "ipc_test_support.h"
#include "platform/named_event.h"
#include "platform/named_mutex.h"
#include "platform/shared_memory.h"
#include "platform/window.h"

namespace kz::platform::testing {
namespace {

int ExitFor(const Status& status) {
  switch (status.code()) {
    case StatusCode::kOk:
      return kHelperOk;
    case StatusCode::kNotFound:
      return kHelperNotFound;
    case StatusCode::kAccessDenied:
      return kHelperAccessDenied;
    case StatusCode::kTooLarge:
      return kHelperTooLarge;
    case StatusCode::kTimedOut:
      return kHelperTimedOut;
    default:
      std::fprintf(stderr, "helper: %s\n", status.context().c_str());
      return kHelperOtherFailure;
  }
}

int Send(std::string_view title, std::uintptr_t tag, std::string_view text) {
  auto window = FindWindowByTitle(title);
  if (!window.ok()) return ExitFor(window.status());
  auto result = SendCopyData(*window, tag, std::as_bytes(std::span(text.data(), text.size())));
  if (!result.ok()) return ExitFor(result.status());
  std::printf("result=%lld\n", static_cast<long long>(*result));
  return kHelperOk;
}

int Close(std::string_view title) {
  auto window = FindWindowByTitle(title);
  if (!window.ok()) return ExitFor(window.status());
  return ExitFor(SendClose(*window).status());
}

int EventWait(const char* name, int timeout_ms) {
  auto event = NamedEvent::CreateOrOpen(name);
  if (!event.ok()) return ExitFor(event.status());
  return ExitFor(timeout_ms < 0 ? event->Wait()
                                : event->Wait(std::chrono::milliseconds(timeout_ms)));
}

// Waits for `ping`, then sets `pong`: the first process's signal reached us, and ours reaches it.
int EventPingPong(const char* ping, const char* pong) {
  auto in = NamedEvent::CreateOrOpen(ping);
  auto out = NamedEvent::CreateOrOpen(pong);
  if (!in.ok() || !out.ok()) return kHelperOtherFailure;
  if (Status s = in->Wait(std::chrono::seconds(30)); !s.ok()) return ExitFor(s);
  return ExitFor(out->Set());
}

// Opens the mapping, checks what the first process wrote at both ends, answers at the start and
// sets `done`.
int Map(const char* name, std::uint64_t size, const char* done) {
  auto memory = SharedMemory::CreateOrOpen(name, size);
  if (!memory.ok()) return ExitFor(memory.status());
  auto view = memory->Map();
  if (!view.ok()) return ExitFor(view.status());
  auto bytes = view->bytes();
  if (bytes.size() < size) return kHelperMismatch;
  if (std::memcmp(bytes.data(), "request", 7) != 0 ||
      std::memcmp(bytes.data() + size - 4, "tail", 4) != 0)
    return kHelperMismatch;
  std::memcpy(bytes.data(), "replied", 7);
  auto event = NamedEvent::CreateOrOpen(done);
  if (!event.ok()) return ExitFor(event.status());
  return ExitFor(event->Set());
}

// Asks for the mutex with initial ownership; when it gets it, sets `held` and keeps it until
// `release` is set (or the process is killed).
int Mutex(const char* name, const char* held, const char* release) {
  auto mutex = NamedMutex::CreateOrOpen(name, InitialOwnership::kRequested);
  if (!mutex.ok()) return ExitFor(mutex.status());
  if (!mutex->owned()) return kHelperNotOwned;
  auto held_event = NamedEvent::CreateOrOpen(held);
  auto release_event = NamedEvent::CreateOrOpen(release);
  if (!held_event.ok() || !release_event.ok()) return kHelperOtherFailure;
  (void)held_event->Set();
  (void)release_event->Wait(std::chrono::seconds(30));
  return kHelperOk;
}

// Writes `text` at the start of the mapping or sets the event, then sets `held` and stays (until
// killed, or 30 s) as the object's other holder.
int HoldFilled(const char* kind, const char* name, const char* text, const char* held) {
  SharedMemory memory;
  SharedView view;
  NamedEvent event;
  if (std::strcmp(kind, "map") == 0) {
    auto opened = SharedMemory::CreateOrOpen(name, 1 << 20);
    if (!opened.ok()) return ExitFor(opened.status());
    memory = std::move(opened).value();
    auto mapped = memory.Map();
    if (!mapped.ok()) return ExitFor(mapped.status());
    view = std::move(mapped).value();
    std::memcpy(view.bytes().data(), text, std::strlen(text));
  } else {
    auto opened = NamedEvent::CreateOrOpen(name);
    if (!opened.ok()) return ExitFor(opened.status());
    event = std::move(opened).value();
    if (Status s = event.Set(); !s.ok()) return ExitFor(s);
  }
  auto held_event = NamedEvent::CreateOrOpen(held);
  if (!held_event.ok()) return kHelperOtherFailure;
  (void)held_event->Set();
  auto never = NamedEvent::CreateOrOpen(std::string(held) + ".never");
  if (never.ok()) (void)never->Wait(std::chrono::seconds(30));
  return kHelperOk;
}

}  // namespace
}  // namespace kz::platform::testing

int main(int argc, char** argv) {
  using namespace kz::platform::testing;
  const std::vector<std::string> args(argv + 1, argv + argc);
  const auto mode = args.empty() ? std::string() : args[0];
  if (mode == "send" && args.size() == 4)
    return Send(args[1], std::strtoull(args[2].c_str(), nullptr, 10), args[3]);
  if (mode == "close" && args.size() == 2) return Close(args[1]);
  if (mode == "event-wait" && args.size() == 3) return EventWait(argv[2], std::atoi(argv[3]));
  if (mode == "event-set" && args.size() == 2) {
    auto event = kz::platform::NamedEvent::CreateOrOpen(args[1]);
    return event.ok() ? ExitFor(event->Set()) : ExitFor(event.status());
  }
  if (mode == "event-pingpong" && args.size() == 3) return EventPingPong(argv[2], argv[3]);
  if (mode == "map" && args.size() == 4)
    return Map(argv[2], std::strtoull(argv[3], nullptr, 10), argv[4]);
  if (mode == "mutex" && args.size() == 4) return Mutex(argv[2], argv[3], argv[4]);
  if (mode == "hold" && args.size() == 5) return HoldFilled(argv[2], argv[3], argv[4], argv[5]);
  std::fprintf(stderr, "kz_ipc_test_helper: unknown mode or arguments\n");
  return kHelperUsage;
}
