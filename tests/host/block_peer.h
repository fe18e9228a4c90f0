// The test as the peer of the shared-memory channel: one exchange through the named block and
// its events, serialised with other peers by the channel mutex, as the controlling application
// does it.
#pragma once

#include <cstring>
#include <optional>
#include <vector>

#include "host/host_constants.h"
#include "platform/named_event.h"
#include "platform/named_mutex.h"
#include "platform/shared_memory.h"
#include "repair/memory_image_header.h"

namespace kz::host::testing {

struct BlockExchange {
  MemoryImageHeader header;          // as found in the block after the exchange
  std::vector<std::byte> image;      // the header's imageLength bytes after it
  std::vector<std::byte> lastBytes;  // the 512 bytes behind the block
};

inline std::optional<BlockExchange> ExchangeInBlock(std::int32_t kind, std::uint64_t id,
                                                    const std::vector<std::byte>& image,
                                                    std::byte tailFill = std::byte{0x5A}) {
  auto mapping = platform::SharedMemory::CreateOrOpen(kSharedBlockName, CHANNEL_MAPPING_SIZE);
  if (!mapping.ok()) return std::nullopt;
  auto view = mapping->Map();
  auto lock = platform::NamedMutex::CreateOrOpen(kChannelMutexName,
                                                 platform::InitialOwnership::kNotRequested);
  auto writeOver = platform::NamedEvent::CreateOrOpen(kWriteOverEventName);
  auto readOver = platform::NamedEvent::CreateOrOpen(kReadOverEventName);
  if (!view.ok() || !lock.ok() || !writeOver.ok() || !readOver.ok()) return std::nullopt;
  if (!lock->Acquire().ok()) return std::nullopt;
  if (!readOver->Wait(std::chrono::milliseconds(30'000)).ok()) return std::nullopt;

  const auto bytes = view->bytes();
  MemoryImageHeader request;
  request.headerSize = 40;
  for (std::size_t i = 0; i < 8; ++i) request.requestId[i] = static_cast<std::byte>(id >> (8 * i));
  request.imageKind = kind;
  request.imageLength = static_cast<std::int64_t>(image.size());
  std::memcpy(request.typeText.data(), ".gif", 4);
  WriteMemoryImageHeader(request, bytes.first<kMemoryImageHeaderSize>());
  std::memcpy(bytes.data() + kMemoryImageHeaderSize, image.data(), image.size());
  std::memset(bytes.data() + CHANNEL_BLOCK_SIZE, std::to_integer<int>(tailFill), 512);

  // Reset just before the signal, as the peer tool does.
  (void)readOver->Reset();
  if (!writeOver->Set().ok()) return std::nullopt;
  if (!readOver->Wait(std::chrono::milliseconds(20'000)).ok()) return std::nullopt;
  BlockExchange result;
  result.header = ParseMemoryImageHeader(bytes.first<kMemoryImageHeaderSize>());
  const auto found = RequestImage(bytes.first(CHANNEL_BLOCK_SIZE), result.header);
  if (found) result.image.assign(found->begin(), found->end());
  result.lastBytes.assign(bytes.begin() + CHANNEL_BLOCK_SIZE, bytes.begin() + CHANNEL_MAPPING_SIZE);
  return result;
}

}  // namespace kz::host::testing
