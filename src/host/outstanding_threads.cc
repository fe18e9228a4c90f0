/*
 * Shares ownership of threads that outlast their starter, in one mutex-guarded list, so that
 * teardown can wait for them.
 */
#include "host/outstanding_threads.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace kz::host {

namespace {

struct Outstanding {
  std::mutex lock;
  std::vector<std::shared_ptr<const platform::Thread>> threads;
};

Outstanding& TheOutstanding() {
  // Never destroyed: a thread still kept at exit must find the list intact.
  static auto* outstanding = new Outstanding;
  return *outstanding;
}

}  // namespace

void KeepUntilTeardown(std::shared_ptr<const platform::Thread> thread) {
  if (!thread || !thread->valid()) return;
  Outstanding& outstanding = TheOutstanding();
  std::lock_guard guard(outstanding.lock);
  // Dropping finished threads at each addition keeps the list from growing with every overrun.
  std::erase_if(outstanding.threads, [](const auto& kept) { return kept->finished(); });
  outstanding.threads.push_back(std::move(thread));
}

platform::WaitResult WaitForOutstandingThreads(std::chrono::milliseconds timeout) {
  std::vector<std::shared_ptr<const platform::Thread>> threads;
  {
    Outstanding& outstanding = TheOutstanding();
    std::lock_guard guard(outstanding.lock);
    // The copied shared pointers keep the threads alive behind the raw pointers below, while the
    // wait runs without the lock and so does not block KeepUntilTeardown. A thread added after
    // this copy is not waited for.
    threads = outstanding.threads;
  }
  std::vector<const platform::Thread*> pointers;
  for (const auto& thread : threads) pointers.push_back(thread.get());
  return platform::WaitForAll(pointers, timeout);
}

}  // namespace kz::host
