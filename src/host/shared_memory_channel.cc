#include "host/shared_memory_channel.h"

#include <cstring>
#include <memory>
#include <new>

#include "host/host_constants.h"
#include "host/outstanding_threads.h"
#include "platform/idle_memory.h"
#include "platform/named_mutex.h"
#include "platform/system.h"
#include "platform/thread.h"
#include "repair/repair_coordinator.h"

namespace kz::host {

namespace {

// How often the wait for an abandoned repair looks at the stop flags.
constexpr std::chrono::milliseconds kStopCheckPeriod{100};

bool Stopping(const ChannelContext& context) {
  return stopRequested || context.channelStopped;
}

// Two instances that both answered the block would both wake on one write-over and write their
// replies over each other's, so one serves it at a time: this one, once the other has ended. The
// wait looks at the stop flags between tries; empty when a stop came first.
platform::NamedMutex BecomeTheChannelServer(const ChannelContext& context) {
  while (!Stopping(context)) {
    auto server = platform::NamedMutex::CreateOrOpen(kChannelServerMutexName,
                                                     platform::InitialOwnership::kRequested);
    if (server.ok() && server->owned()) return std::move(server).value();
    platform::SleepFor(CHANNEL_PAUSE_MS);
  }
  return {};
}

// Pages that an idle road holds go back to the system (the block copy, this process's share of
// the block, the coordinator's buffers), so that one burst does not keep the service large.
class IdlePages {
 public:
  explicit IdlePages(ChannelContext& context) : context_(context) {}

  void MemoryRoadUsed() {
    memoryTouched_ = true;
    memoryLastUsed_ = platform::TickCount();
  }

  // Called whenever the worker waits; gives back what has been idle for IDLE_RELEASE_MS.
  void ReleaseIdle() {
    const std::uint32_t now = platform::TickCount();
    if (memoryTouched_ && IdleFor(now, memoryLastUsed_) &&
        RepairCoordinator::Instance().ReleaseIdleMemoryBuffers()) {
      platform::ReleasePrivatePages(
          {reinterpret_cast<std::byte*>(context_.blockCopy.get()), CHANNEL_BLOCK_SIZE});
      platform::ReleaseResidentPages(context_.view);
      memoryTouched_ = false;
    }
    if (context_.pathPagesTouched && IdleFor(now, context_.pathLastUsed) &&
        RepairCoordinator::Instance().ReleaseIdleFileBuffers())
      context_.pathPagesTouched = false;
  }

 private:
  static bool IdleFor(std::uint32_t now, std::uint32_t since) {
    return now - since >= static_cast<std::uint32_t>(IDLE_RELEASE_MS.count());
  }

  ChannelContext& context_;
  bool memoryTouched_ = false;
  std::uint32_t memoryLastUsed_ = 0;
};

// Waits for the write-over signal, giving idle pages back meanwhile.
platform::Status WaitForRequest(ChannelContext& context, IdlePages& idle) {
  for (;;) {
    const platform::Status woken = context.writeOverEvent.Wait(IDLE_CHECK_MS);
    if (woken.code() != platform::StatusCode::kTimedOut) return woken;
    if (Stopping(context)) return platform::Status::Ok();
    idle.ReleaseIdle();
  }
}

}  // namespace

std::uint32_t SharedMemoryWorker(ChannelContext* context) {
  if (context == nullptr) return 0;
  // Held for as long as this worker serves the block, and released by its end, on this thread.
  const platform::NamedMutex server = BecomeTheChannelServer(*context);
  // A repair abandoned at its time-out, still running on blockCopy and on the coordinator's
  // memory buffers.
  std::shared_ptr<platform::Thread> abandoned;
  IdlePages idle(*context);
  for (;;) {
    if (stopRequested) context->channelStopped = true;
    if (context->channelStopped) break;

    // An abandoned repair must end before the next request is copied into blockCopy or enters
    // the coordinator, so readiness is announced only then; the peer gets a later read-over
    // signal instead of a shared buffer. A stop while waiting leaves it to teardown.
    if (abandoned) {
      while (abandoned->WaitFor(kStopCheckPeriod) == platform::WaitResult::kTimedOut)
        if (Stopping(*context)) break;
      if (!abandoned->finished()) break;
      abandoned.reset();
    }

    if (!context->readOverEvent.Set().ok()) break;
    if (!WaitForRequest(*context, idle).ok()) break;
    // Woken for shutdown: nothing is copied and the event is left signalled.
    if (Stopping(*context)) {
      context->channelStopped = true;
      return 0;
    }

    const std::span<std::byte> block = context->view.bytes();
    std::uint8_t* const copy = context->blockCopy.get();
    std::memcpy(copy, block.data(), CHANNEL_BLOCK_SIZE);

    std::uint32_t exitCode = 0;
    auto started = platform::Thread::Start([context] { return MemoryRepairThread(context); });
    if (started.ok()) {
      auto thread = std::make_shared<platform::Thread>(std::move(started).value());
      (void)thread->WaitFor(MEMORY_REPAIR_TIMEOUT_MS);
      exitCode = thread->ExitCode();
      if (!thread->finished()) {
        abandoned = thread;
        KeepUntilTeardown(thread);
      }
    }
    // A repair still running reports STILL_ACTIVE: the block keeps the request as the peer
    // wrote it.
    if (exitCode == 0 && context->view.mapped() && copy != nullptr)
      std::memcpy(block.data(), copy, CHANNEL_BLOCK_SIZE);

    if (!context->writeOverEvent.Reset().ok()) break;
    idle.MemoryRoadUsed();
    platform::SleepFor(CHANNEL_PAUSE_MS);
  }
  context->channelStopped = true;
  return 0;
}

std::uint32_t MemoryRepairThread(ChannelContext* context) {
  if (context == nullptr || !context->view.mapped()) return 0;
  auto* const copy = reinterpret_cast<std::byte*>(context->blockCopy.get());
  try {
    RepairCoordinator::Instance().RepairMemoryImage(copy, copy);
  } catch (const std::bad_alloc&) {
    // The coordinator's buffers could not be had: the copy goes back unchanged, so the peer
    // finds its own request; a later exchange tries again.
  }
  return 0;
}

}  // namespace kz::host
