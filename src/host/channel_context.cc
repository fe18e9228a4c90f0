// The channel objects' creation before the entry routine and their release at exit, in the
// orders the controlling application's peers are used to.
#include "host/channel_context.h"

#include <cstdlib>

#include "host/host_constants.h"
#include "platform/interrupt.h"

namespace kz::host {

namespace {

ChannelContext channelContext;

// Constructed before the entry routine runs. The published strings below are defined after it,
// so at exit they go first (fullRepairedFileName, then fullFileName); ReleaseChannels was
// registered with atexit during this construction and therefore runs after both. The repair
// coordinator comes into being later, at first use, and is destroyed before all of them.
struct ChannelsBeforeEntry {
  ChannelsBeforeEntry() {
    // From the very start: a block that a file-size limit keeps from growing fails to be made,
    // and a copy cut short by the limit is seen as a short write, instead of SIGXFSZ ending us.
    platform::KeepRunningPastFileSizeLimit();
    CreateChannels();
  }
} channelsBeforeEntry;

}  // namespace

std::atomic<bool> stopRequested{false};
platform::WindowHandle mainWindow;
std::u16string fullFileName;
std::u16string fullRepairedFileName;

ChannelContext& TheChannelContext() {
  return channelContext;
}

void CreateChannels() {
  ChannelContext& context = channelContext;
  std::atexit(ReleaseChannels);
  context.requestPath.clear();
  context.resultPath.clear();

  // calloc leaves the pages untouched until the first exchange copies into them, so an idle
  // service does not hold 50 MiB of resident memory.
  context.blockCopy.reset(static_cast<std::uint8_t*>(std::calloc(CHANNEL_BLOCK_SIZE, 1)));
  if (!context.blockCopy) {
    context.channelStopped = true;
    return;
  }
  auto mapping = platform::SharedMemory::CreateOrOpen(kSharedBlockName, CHANNEL_MAPPING_SIZE);
  if (!mapping.ok()) {
    context.channelStopped = true;
    return;
  }
  context.mapping = std::move(mapping).value();
  auto view = context.mapping.Map();
  if (!view.ok()) {
    context.channelStopped = true;
    return;
  }
  context.view = std::move(view).value();
  auto channelMutex = platform::NamedMutex::CreateOrOpen(kChannelMutexName,
                                                         platform::InitialOwnership::kNotRequested);
  if (!channelMutex.ok()) {
    context.channelStopped = true;
    return;
  }
  context.channelMutex = std::move(channelMutex).value();
  auto writeOver = platform::NamedEvent::CreateOrOpen(kWriteOverEventName);
  if (!writeOver.ok()) {
    context.channelStopped = true;
    return;
  }
  context.writeOverEvent = std::move(writeOver).value();
  auto readOver = platform::NamedEvent::CreateOrOpen(kReadOverEventName);
  if (!readOver.ok()) {
    context.channelStopped = true;
    return;
  }
  context.readOverEvent = std::move(readOver).value();
}

void ReleaseChannels() {
  ChannelContext& context = channelContext;
  if (context.writeOverEvent.is_open()) (void)context.writeOverEvent.Close();
  if (context.readOverEvent.is_open()) (void)context.readOverEvent.Close();
  if (context.view.mapped()) (void)context.view.Unmap();
  if (context.mapping.is_open()) (void)context.mapping.Close();
  if (context.channelMutex.is_open()) (void)context.channelMutex.Close();
  context.blockCopy.reset();
  if (context.risedEvent.is_open()) (void)context.risedEvent.Close();
  // pathLock has nothing to delete; the strings go last.
  context.resultPath = std::u16string();
  context.requestPath = std::u16string();
}

}  // namespace kz::host
