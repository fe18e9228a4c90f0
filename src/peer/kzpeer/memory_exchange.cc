#include "peer/kzpeer/memory_exchange.h"

#include <algorithm>
#include <cstring>

#include "host/host_constants.h"
#include "platform/named_event.h"
#include "platform/named_mutex.h"
#include "platform/shared_memory.h"

namespace kz::peer {

namespace {

// The service answers within its repair wait and the pause after it; the grace covers the
// copies and the scheduling.
constexpr auto kReplyWait =
    host::MEMORY_REPAIR_TIMEOUT_MS + host::CHANNEL_PAUSE_MS + std::chrono::milliseconds(3000);
// Before it is ready for us, the service may still be finishing an exchange of another peer
// whose repair ran into its time-out.
constexpr auto kReadyWait = 2 * kReplyWait;

RequestId IdBytes(std::uint64_t id) {
  RequestId bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<std::byte>((id >> (8 * i)) & 0xFF);
  return bytes;
}

ExchangeResult Failed(std::string error) {
  ExchangeResult result;
  result.outcome = ExchangeOutcome::kFailed;
  result.error = std::move(error);
  return result;
}

}  // namespace

ExchangeResult ExchangeThroughBlock(const MemoryRequest& request) {
  if (request.image.size() > kMemoryImageAreaSize)
    return Failed("The image is larger than the block's image area (" +
                  std::to_string(kMemoryImageAreaSize) + " bytes).");
  if (request.typeText.size() > 8) return Failed("The type text is longer than 8 characters.");

  auto mapping =
      platform::SharedMemory::CreateOrOpen(host::kSharedBlockName, host::CHANNEL_MAPPING_SIZE);
  if (!mapping.ok()) return Failed("Cannot open the shared block.");
  auto view = mapping->Map();
  if (!view.ok()) return Failed("Cannot map the shared block.");
  auto channelMutex = platform::NamedMutex::CreateOrOpen(host::kChannelMutexName,
                                                         platform::InitialOwnership::kNotRequested);
  auto writeOver = platform::NamedEvent::CreateOrOpen(host::kWriteOverEventName);
  auto readOver = platform::NamedEvent::CreateOrOpen(host::kReadOverEventName);
  if (!channelMutex.ok() || !writeOver.ok() || !readOver.ok())
    return Failed("Cannot open the channel's mutex and events.");

  // Peers keep each other out of the block; the service never takes this mutex.
  if (!channelMutex->Acquire().ok()) return Failed("Cannot take the channel mutex.");
  if (!readOver->Wait(kReadyWait).ok()) {
    ExchangeResult result;
    result.outcome = ExchangeOutcome::kTimedOut;
    result.error = "The service was not ready for a request within " +
                   std::to_string(kReadyWait.count()) + " ms.";
    return result;
  }
  MemoryImageHeader header;
  header.headerSize = static_cast<std::uint32_t>(kMemoryImageHeaderSize);
  header.requestId = IdBytes(request.requestId);
  header.repaired = false;
  header.imageKind = request.imageKind;
  header.imageLength = static_cast<std::int64_t>(request.image.size());
  std::copy(request.typeText.begin(), request.typeText.end(), header.typeText.begin());
  const std::span<std::byte> block = view->bytes().first(kMemoryBlockSize);
  WriteMemoryImageHeader(header, block.first<kMemoryImageHeaderSize>());
  if (!request.image.empty())
    std::memcpy(block.data() + kMemoryImageHeaderSize, request.image.data(), request.image.size());

  // The service only ever sets read-over; resetting it is what makes the next signal mean "your
  // result is in the block". Reset and signal go back to back, after the block is written: a
  // peer killed between the two leaves read-over reset with nothing to answer, which wedges the
  // channel, so that window is kept as small as two calls.
  (void)readOver->Reset();
  if (!writeOver->Set().ok()) return Failed("Cannot signal the service.");
  if (!readOver->Wait(kReplyWait).ok()) {
    ExchangeResult result;
    result.outcome = ExchangeOutcome::kTimedOut;
    result.error = "No reply within the time-outs (" + std::to_string(kReplyWait.count()) + " ms).";
    return result;
  }

  ExchangeResult result;
  result.reply = ParseMemoryImageHeader(block.first<kMemoryImageHeaderSize>());
  if (!result.reply.repaired || result.reply.requestId != header.requestId) {
    result.outcome = ExchangeOutcome::kNoReply;
    return result;
  }
  const auto image = RequestImage(block, result.reply);
  if (!image) return Failed("The reply's image length does not fit the block.");
  result.replyImage.assign(image->begin(), image->end());
  result.outcome = ExchangeOutcome::kReply;
  return result;
}

}  // namespace kz::peer
