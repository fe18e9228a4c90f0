// One in-memory exchange with the service through the named block and its two events, as the
// controlling application performs it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "repair/memory_image_header.h"

namespace kz::peer {

struct MemoryRequest {
  std::int32_t imageKind = 0;
  std::string typeText;  // at most 8 characters
  std::uint64_t requestId = 0;
  std::vector<std::byte> image;
};

enum class ExchangeOutcome {
  kReply,     // the service wrote a reply; `reply` and `replyImage` hold it
  kNoReply,   // the service answered and left the request in the block
  kTimedOut,  // no answer within the time-outs
  kFailed,    // the channel could not be opened; `error` says why
};

struct ExchangeResult {
  ExchangeOutcome outcome = ExchangeOutcome::kFailed;
  MemoryImageHeader reply;
  std::vector<std::byte> replyImage;
  std::string error;
};

// Serialised with other peers through the channel mutex: waits until the service is ready,
// resets the read-over event, writes the request with `repaired` 0, signals write-over and
// waits for read-over.
ExchangeResult ExchangeThroughBlock(const MemoryRequest& request);

}  // namespace kz::peer
