// Threads with a bounded wait and an exit code, as the service's repair threads need them.
//
// Contract:
// - Thread::Start runs the routine on a new thread; it fails (kBusy) only when the system
//   cannot create one, and then the routine never runs.
// - WaitFor(timeout) returns kFinished once the routine has returned, or kTimedOut when the
//   timeout has passed first (at least that long has then elapsed). A thread that overruns is
//   never stopped: it goes on in the background and finishes on its own.
// - ExitCode() is the routine's result once it has finished, and kStillActive (259) before; as
//   on Win32, a routine that itself returns 259 cannot be told from one that runs.
// - The owner may be destroyed, or moved from, while the thread runs; the completion state is
//   shared, and the routine (with what it captured) is destroyed on its own thread before the
//   thread counts as finished.
// - All members may be called from any thread at the same time.
// Win32: CreateThread, WaitForSingleObject(timeout), WaitForMultipleObjects(all),
// GetExitCodeThread, CloseHandle. POSIX: std::thread, detached, plus a shared completion state.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "platform/status.h"

namespace kz::platform {

inline constexpr std::uint32_t kStillActive = 259;

enum class WaitResult { kFinished, kTimedOut };

class Thread {
 public:
  using Routine = std::function<std::uint32_t()>;

  Thread();
  ~Thread();
  Thread(Thread&&) noexcept;
  Thread& operator=(Thread&&) noexcept;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  static Result<Thread> Start(Routine routine);

  // False for a default-constructed or moved-from Thread: waits on it return at once, and it has
  // no exit code (ExitCode() is kStillActive).
  bool valid() const { return state_ != nullptr; }
  WaitResult WaitFor(std::chrono::milliseconds timeout) const;
  void Wait() const;
  bool finished() const;
  std::uint32_t ExitCode() const;

 private:
  struct State;
  std::shared_ptr<State> state_;

  friend WaitResult WaitForAll(std::span<const Thread* const>, std::chrono::milliseconds);
};

// Waits until every thread has finished (no time-out), as WaitForMultipleObjects(all) does.
void WaitForAll(std::span<const Thread* const> threads);
// The same, bounded: kFinished when all finished within the timeout.
WaitResult WaitForAll(std::span<const Thread* const> threads, std::chrono::milliseconds timeout);

}  // namespace kz::platform
