// The 40-byte header at the start of the shared block, for a request and for its reply, and the
// bounds that keep every read and write of the image area inside the block.
//
// Layout, little-endian: 0 headerSize u32 | 4 gap | 8 requestId, 8 bytes | 16 repaired u8 |
// 17 gap | 20 imageKind i32 | 24 imageLength i64 | 32 typeText, 8 narrow characters | 40 image.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kz {

inline constexpr std::size_t kMemoryImageHeaderSize = 40;
// The shared block the channel copies: header and image area together.
inline constexpr std::size_t kMemoryBlockSize = 52'432'896;
inline constexpr std::size_t kMemoryImageAreaSize = kMemoryBlockSize - kMemoryImageHeaderSize;

// The requester's identifier of an image: eight bytes that travel unchanged and mean nothing here.
using RequestId = std::array<std::byte, 8>;

struct MemoryImageHeader {
  std::uint32_t headerSize = 0;
  RequestId requestId{};
  bool repaired = false;
  std::int32_t imageKind = 0;
  std::int64_t imageLength = 0;
  std::array<char, 8> typeText{};
};

MemoryImageHeader ParseMemoryImageHeader(std::span<const std::byte, kMemoryImageHeaderSize> bytes);
// Writes all 40 bytes; the gaps are written as zero.
void WriteMemoryImageHeader(const MemoryImageHeader& header,
                            std::span<std::byte, kMemoryImageHeaderSize> bytes);

// The type text of the usage events: `typeText` up to its first zero byte (all 8 when there is
// none), from the ANSI code page to UTF-16; empty when it does not convert.
std::u16string TypeTextOf(const MemoryImageHeader& header);

// The request's image inside `block`: the imageLength bytes after the header. nullopt when the
// block is shorter than a header, or imageLength is negative or runs past the block's end: such
// a request is refused like a failed repair, and nothing outside the block is read.
std::optional<std::span<const std::byte>> RequestImage(std::span<const std::byte> block,
                                                       const MemoryImageHeader& header);

// The reply for `request` carrying `result`: headerSize 40, the request's identifier, kind and
// type text, repaired 1, imageLength the result's size.
MemoryImageHeader MakeReplyHeader(const MemoryImageHeader& request, std::size_t resultLength);

// Writes the reply header and `result` into `block`. When header and result together do not fit,
// nothing is written and the block keeps the request (false).
bool WriteReply(std::span<std::byte> block, const MemoryImageHeader& request,
                std::span<const std::byte> result);

}  // namespace kz
