// RunOrderedBatch: the threads and the hand-over of ordered_batch.h.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace kz::cli {

template <class Item>
void RunOrderedBatch(std::size_t jobs, const BatchCallbacks<Item>& callbacks) {
  jobs = std::max<std::size_t>(jobs, 1);
  // Results that may wait for an earlier, slower one before the walk is held back.
  const std::size_t window = std::max<std::size_t>(64, 32 * jobs);
  const auto start = std::chrono::steady_clock::now();

  // Waiting entries, the largest file first (the earliest among equals): a large file started
  // last would keep the others idle at the end of the run while it alone is decoded. The entry
  // the listing waits for goes before all, so that lines keep coming.
  struct Order {
    std::uint64_t size;
    std::size_t index;
    bool operator<(const Order& other) const {
      return size != other.size ? size > other.size : index < other.index;
    }
  };
  std::mutex lock;
  std::condition_variable workWaiting;    // for the workers
  std::condition_variable resultWaiting;  // for the taker
  std::condition_variable roomWaiting;    // for the walk
  std::map<Order, BatchEntry> queue;
  std::map<std::size_t, std::uint64_t> queuedSizes;  // by index
  std::map<std::size_t, Item> finished;
  std::size_t found = 0;
  std::size_t taken = 0;
  bool walkEnded = false;
  BatchProgress progress;

  std::thread walker([&] {
    callbacks.walk([&](BatchEntry entry) {
      std::unique_lock guard(lock);
      roomWaiting.wait(guard, [&] { return found - taken < window; });
      progress.bytesFound += entry.size;
      queuedSizes.emplace(found, entry.size);
      queue.emplace(Order{entry.size, found++}, std::move(entry));
      workWaiting.notify_one();
    });
    std::lock_guard guard(lock);
    walkEnded = true;
    workWaiting.notify_all();
    resultWaiting.notify_one();
  });

  std::vector<std::thread> workers;
  for (std::size_t w = 0; w < jobs; ++w) {
    workers.emplace_back([&, w] {
      while (true) {
        std::unique_lock guard(lock);
        workWaiting.wait(guard, [&] { return !queue.empty() || walkEnded; });
        if (queue.empty()) return;
        const auto awaited = queuedSizes.find(taken);
        auto pending = awaited != queuedSizes.end()
                           ? queue.extract(Order{awaited->second, awaited->first})
                           : queue.extract(queue.begin());
        queuedSizes.erase(pending.key().index);
        guard.unlock();
        const Order order = pending.key();
        Item item = callbacks.work(w, std::move(pending.mapped()));
        guard.lock();
        finished.emplace(order.index, std::move(item));
        ++progress.done;
        progress.bytesDone += order.size;
        if (order.index == taken) resultWaiting.notify_one();
      }
    });
  }

  auto lastTick = start;
  std::unique_lock guard(lock);
  while (true) {
    const bool ready = resultWaiting.wait_for(guard, callbacks.interval, [&] {
      return finished.contains(taken) || (walkEnded && taken == found);
    });
    if (ready && walkEnded && taken == found) break;
    if (ready) {
      auto next = finished.extract(taken);
      ++taken;
      roomWaiting.notify_one();
      guard.unlock();
      callbacks.take(next.mapped());
      guard.lock();
    }
    const auto now = std::chrono::steady_clock::now();
    if (callbacks.tick && now - lastTick >= callbacks.interval) {
      lastTick = now;
      progress.found = found;
      progress.walkEnded = walkEnded;
      progress.elapsed = now - start;
      const BatchProgress copy = progress;
      guard.unlock();
      callbacks.tick(copy);
      guard.lock();
    }
  }
  guard.unlock();
  walker.join();
  for (std::thread& worker : workers) worker.join();
}

}  // namespace kz::cli
