// Threads on POSIX: a detached std::thread and a completion state that it shares with its owner,
// so that the owner can give up waiting, or go away, while the routine runs on.
#include "platform/thread.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace kz::platform {

// Owned jointly by the Thread and the running lambda, so either may go first. The mutex guards
// done and exit_code.
struct Thread::State {
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  std::uint32_t exit_code = kStillActive;
};

Thread::Thread() = default;
Thread::~Thread() = default;
Thread::Thread(Thread&&) noexcept = default;
Thread& Thread::operator=(Thread&&) noexcept = default;

Result<Thread> Thread::Start(Routine routine) {
  auto state = std::make_shared<State>();
  try {
    // The lambda is mutable so that it can empty its own routine. An exception must not leave the
    // routine, since the catch below covers only thread creation and std::terminate would follow.
    std::thread worker([state, routine = std::move(routine)]() mutable {
      const std::uint32_t code = routine ? routine() : 0;
      // What the routine captured is released before anyone is told it has finished.
      routine = nullptr;
      std::lock_guard lock(state->mutex);
      // Set under the same lock as done, so whoever sees done also sees the final code.
      state->exit_code = code;
      state->done = true;
      state->done_cv.notify_all();
    });
    worker.detach();
  } catch (const std::system_error&) {
    return Status(StatusCode::kBusy, "thread: create");
  }
  Thread thread;
  thread.state_ = std::move(state);
  return thread;
}

WaitResult Thread::WaitFor(std::chrono::milliseconds timeout) const {
  // A Thread without state, default-constructed or moved from, counts as finished here, yet its
  // ExitCode is kStillActive.
  if (!state_) return WaitResult::kFinished;
  std::unique_lock lock(state_->mutex);
  // The predicate is tested before sleeping, so a routine that ended earlier is not missed, and
  // spurious wake-ups do not count.
  const bool done = state_->done_cv.wait_for(lock, timeout, [this] { return state_->done; });
  return done ? WaitResult::kFinished : WaitResult::kTimedOut;
}

void Thread::Wait() const {
  if (!state_) return;
  std::unique_lock lock(state_->mutex);
  state_->done_cv.wait(lock, [this] { return state_->done; });
}

bool Thread::finished() const {
  if (!state_) return true;
  std::lock_guard lock(state_->mutex);
  return state_->done;
}

// Does not wait. A routine may itself return kStillActive, so ask finished() whether it has ended.
std::uint32_t Thread::ExitCode() const {
  if (!state_) return kStillActive;
  std::lock_guard lock(state_->mutex);
  return state_->exit_code;
}

void WaitForAll(std::span<const Thread* const> threads) {
  for (const Thread* thread : threads)
    if (thread != nullptr) thread->Wait();
}

WaitResult WaitForAll(std::span<const Thread* const> threads, std::chrono::milliseconds timeout) {
  // One deadline for the whole list: with 100 ms, if the first thread takes 70, the second has 30
  // left. Once it has passed, threads already done still count as finished, because wait_until
  // checks the predicate.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (const Thread* thread : threads) {
    if (thread == nullptr || !thread->state_) continue;
    auto& state = *thread->state_;
    std::unique_lock lock(state.mutex);
    if (!state.done_cv.wait_until(lock, deadline, [&state] { return state.done; }))
      return WaitResult::kTimedOut;
  }
  return WaitResult::kFinished;
}

}  // namespace kz::platform
