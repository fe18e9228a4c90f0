// Threads on Win32: CreateThread, with the thread handle as the shared completion state. The
// handle is signalled when the thread ends and GetExitCodeThread gives 259 until then, which is
// the header's contract as it stands; the owner and its moved-to copies share one handle.
#include "platform/thread.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "platform/win32/scoped_handle.h"

namespace kz::platform {

struct Thread::State {
  win32::ScopedHandle handle;
};

namespace {

DWORD WINAPI RunRoutine(void* parameter) {
  auto* routine = static_cast<Thread::Routine*>(parameter);
  const DWORD code = *routine ? (*routine)() : 0;
  // What the routine captured is released before the thread counts as finished.
  delete routine;
  return code;
}

// WaitForSingleObject takes at most INFINITE - 1 ms as a bound, and may return a little early
// (its clock ticks coarsely); waiting again for what remains gives "at least that long".
template <class WaitOnce>
WaitResult WaitUntilDeadline(std::chrono::milliseconds timeout, WaitOnce wait_once) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const auto count = std::clamp<std::int64_t>(left.count(), 0, INFINITE - 1);
    const DWORD rc = wait_once(static_cast<DWORD>(count));
    if (rc != WAIT_TIMEOUT) return WaitResult::kFinished;
    if (count == 0) return WaitResult::kTimedOut;
  }
}

}  // namespace

Thread::Thread() = default;
Thread::~Thread() = default;
Thread::Thread(Thread&&) noexcept = default;
Thread& Thread::operator=(Thread&&) noexcept = default;

Result<Thread> Thread::Start(Routine routine) {
  auto* parameter = new Routine(std::move(routine));
  HANDLE handle = CreateThread(nullptr, 0, RunRoutine, parameter, 0, nullptr);
  if (handle == nullptr) {
    delete parameter;
    return Status(StatusCode::kBusy, "CreateThread");
  }
  Thread thread;
  thread.state_ = std::make_shared<State>();
  thread.state_->handle = win32::ScopedHandle(handle);
  return thread;
}

WaitResult Thread::WaitFor(std::chrono::milliseconds timeout) const {
  if (!state_) return WaitResult::kFinished;
  return WaitUntilDeadline(
      timeout, [this](DWORD ms) { return WaitForSingleObject(state_->handle.get(), ms); });
}

void Thread::Wait() const {
  if (state_) WaitForSingleObject(state_->handle.get(), INFINITE);
}

bool Thread::finished() const {
  return !state_ || WaitForSingleObject(state_->handle.get(), 0) != WAIT_TIMEOUT;
}

std::uint32_t Thread::ExitCode() const {
  DWORD code = kStillActive;
  if (!state_ || !GetExitCodeThread(state_->handle.get(), &code)) return kStillActive;
  return code;
}

void WaitForAll(std::span<const Thread* const> threads) {
  (void)WaitForAll(threads, std::chrono::milliseconds::max());
}

WaitResult WaitForAll(std::span<const Thread* const> threads, std::chrono::milliseconds timeout) {
  std::vector<HANDLE> handles;
  for (const Thread* thread : threads)
    if (thread != nullptr && thread->state_) handles.push_back(thread->state_->handle.get());
  const bool forever = timeout == std::chrono::milliseconds::max();
  const auto deadline = forever ? std::chrono::steady_clock::time_point::max()
                                : std::chrono::steady_clock::now() + timeout;
  // WaitForMultipleObjects takes at most 64 handles; larger sets are waited for in groups.
  for (std::size_t first = 0; first < handles.size(); first += MAXIMUM_WAIT_OBJECTS) {
    const DWORD count =
        static_cast<DWORD>(std::min<std::size_t>(MAXIMUM_WAIT_OBJECTS, handles.size() - first));
    const HANDLE* group = handles.data() + first;
    if (forever) {
      WaitForMultipleObjects(count, group, TRUE, INFINITE);
      continue;
    }
    const auto left = std::max(std::chrono::steady_clock::duration::zero(),
                               deadline - std::chrono::steady_clock::now());
    const auto result =
        WaitUntilDeadline(std::chrono::ceil<std::chrono::milliseconds>(left),
                          [&](DWORD ms) { return WaitForMultipleObjects(count, group, TRUE, ms); });
    if (result == WaitResult::kTimedOut) return WaitResult::kTimedOut;
  }
  return WaitResult::kFinished;
}

}  // namespace kz::platform
