// Work on a stream of walked entries by several workers, with the results handed back in the
// order of the walk. The walk runs on a thread of its own and is held back when too many results
// wait for an earlier one, so memory stays bounded however many files there are and the first
// lines appear while the walk goes on. Workers share only the hand-over queue; what they work
// with (analyzers, buffers) is their own.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "cli/batch_entry.h"

namespace kz::cli {

struct BatchProgress {
  std::size_t found = 0;  // entries walked so far
  std::size_t done = 0;   // entries worked on (perhaps still waiting for an earlier one)
  std::uint64_t bytesFound = 0;
  std::uint64_t bytesDone = 0;
  bool walkEnded = false;
  std::chrono::steady_clock::duration elapsed{};
};

template <class Item>
struct BatchCallbacks {
  // Calls its argument for each entry in walk order (runs on the walk thread).
  std::function<void(const std::function<void(BatchEntry)>&)> walk;
  // Turns an entry into a result on worker thread `worker` (0 .. jobs-1).
  std::function<Item(std::size_t worker, BatchEntry)> work;
  // Takes each result in walk order, on the calling thread.
  std::function<void(Item&)> take;
  // Called on the calling thread about every interval while the run lasts; may be empty.
  std::function<void(const BatchProgress&)> tick;
  std::chrono::milliseconds interval{250};
};

}  // namespace kz::cli

#include "cli/ordered_batch_impl.h"
