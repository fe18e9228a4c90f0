// The process-wide record that every channel thread works on, the stop flags and the values the
// window thread publishes. The record is filled before the entry routine runs (CreateChannels,
// from a static object's construction) and released at exit (ReleaseChannels), after the entry
// routine has returned and every thread that uses it has ended.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "platform/named_event.h"
#include "platform/named_mutex.h"
#include "platform/shared_memory.h"
#include "platform/window.h"

namespace kz::host {

struct FreeDeleter {
  void operator()(std::uint8_t* bytes) const { std::free(bytes); }
};

struct ChannelContext {
  platform::NamedEvent risedEvent;  // empty until SupervisorThread creates it
  platform::NamedMutex channelMutex;
  platform::SharedMemory mapping;
  platform::NamedEvent writeOverEvent;
  platform::NamedEvent readOverEvent;
  platform::SharedView view;
  // The private copy of the shared block, CHANNEL_BLOCK_SIZE bytes.
  std::unique_ptr<std::uint8_t, FreeDeleter> blockCopy;
  // True when setting up the channel failed, later when the channel has stopped; only ever set.
  std::atomic<bool> channelStopped{false};
  std::u16string requestPath;
  std::u16string resultPath;
  std::mutex pathLock;  // held by the window thread for the whole of one path request
  // Set by the window thread after a path request (with the tick count of its end), cleared by
  // the worker once the path road's pages have gone back to the system.
  std::atomic<bool> pathPagesTouched{false};
  std::atomic<std::uint32_t> pathLastUsed{0};
};

ChannelContext& TheChannelContext();

// Process-wide stop flag; only ever set.
extern std::atomic<bool> stopRequested;
// The hidden service window; written once before SupervisorThread starts.
extern platform::WindowHandle mainWindow;
// The values last published by the window thread; touched by that thread only.
extern std::u16string fullFileName;
extern std::u16string fullRepairedFileName;

void CreateChannels();
void ReleaseChannels();

}  // namespace kz::host
