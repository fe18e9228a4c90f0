/*
 * Converts between the fixed 40-byte header layout and MemoryImageHeader, and finds or places the
 * image bytes behind it. A request is parsed first, then RequestImage checks its bounds;
 * WriteReply puts header and result into a block. Parsing accepts any values, so imageLength must
 * not be relied on before RequestImage has checked it.
 */
#include "repair/memory_image_header.h"

#include <algorithm>
#include <string_view>

#include "platform/text.h"
#include "repair/little_endian.h"

namespace kz {

namespace {
constexpr std::size_t kHeaderSizeAt = 0;
constexpr std::size_t kRequestIdAt = 8;
constexpr std::size_t kRepairedAt = 16;
constexpr std::size_t kImageKindAt = 20;
constexpr std::size_t kImageLengthAt = 24;
constexpr std::size_t kTypeTextAt = 32;
}  // namespace

MemoryImageHeader ParseMemoryImageHeader(std::span<const std::byte, kMemoryImageHeaderSize> bytes) {
  MemoryImageHeader header;
  header.headerSize = le::Load<std::uint32_t>(bytes, kHeaderSizeAt);
  std::copy_n(bytes.begin() + kRequestIdAt, header.requestId.size(), header.requestId.begin());
  header.repaired = bytes[kRepairedAt] != std::byte{0};
  // Loaded unsigned and then cast, so the bytes FF FF FF FF give -1.
  header.imageKind = static_cast<std::int32_t>(le::Load<std::uint32_t>(bytes, kImageKindAt));
  header.imageLength = static_cast<std::int64_t>(le::Load<std::uint64_t>(bytes, kImageLengthAt));
  for (std::size_t i = 0; i < header.typeText.size(); ++i)
    header.typeText[i] = static_cast<char>(bytes[kTypeTextAt + i]);
  return header;
}

void WriteMemoryImageHeader(const MemoryImageHeader& header,
                            std::span<std::byte, kMemoryImageHeaderSize> bytes) {
  // Clears bytes 4 to 7 and 17 to 19, which no field below writes, so old block contents do not
  // stay there.
  std::fill(bytes.begin(), bytes.end(), std::byte{0});
  le::Store<std::uint32_t>(bytes, kHeaderSizeAt, header.headerSize);
  std::copy(header.requestId.begin(), header.requestId.end(), bytes.begin() + kRequestIdAt);
  bytes[kRepairedAt] = header.repaired ? std::byte{1} : std::byte{0};
  le::Store<std::uint32_t>(bytes, kImageKindAt, static_cast<std::uint32_t>(header.imageKind));
  le::Store<std::uint64_t>(bytes, kImageLengthAt, static_cast<std::uint64_t>(header.imageLength));
  for (std::size_t i = 0; i < header.typeText.size(); ++i)
    bytes[kTypeTextAt + i] = static_cast<std::byte>(header.typeText[i]);
}

std::u16string TypeTextOf(const MemoryImageHeader& header) {
  const std::string_view all(header.typeText.data(), header.typeText.size());
  // Without a zero byte find gives npos, and substr then takes all 8 characters.
  const auto converted = platform::AnsiToUtf16(all.substr(0, all.find('\0')));
  return converted ? *converted : std::u16string();
}

std::optional<std::span<const std::byte>> RequestImage(std::span<const std::byte> block,
                                                       const MemoryImageHeader& header) {
  // A negative length must be gone before the cast to unsigned below. With a 100-byte block, 60
  // image bytes are accepted and 61 refused.
  if (block.size() < kMemoryImageHeaderSize || header.imageLength < 0) return std::nullopt;
  const std::span<const std::byte> area = block.subspan(kMemoryImageHeaderSize);
  if (static_cast<std::uint64_t>(header.imageLength) > area.size()) return std::nullopt;
  return area.first(static_cast<std::size_t>(header.imageLength));
}

MemoryImageHeader MakeReplyHeader(const MemoryImageHeader& request, std::size_t resultLength) {
  MemoryImageHeader reply = request;
  reply.headerSize = kMemoryImageHeaderSize;
  reply.repaired = true;
  reply.imageLength = static_cast<std::int64_t>(resultLength);
  return reply;
}

bool WriteReply(std::span<std::byte> block, const MemoryImageHeader& request,
                std::span<const std::byte> result) {
  // The size test comes first because the subtraction is unsigned: a 30-byte block minus 40 would
  // wrap to a huge number and let the result through.
  if (block.size() < kMemoryImageHeaderSize ||
      result.size() > block.size() - kMemoryImageHeaderSize)
    return false;
  WriteMemoryImageHeader(MakeReplyHeader(request, result.size()),
                         block.first<kMemoryImageHeaderSize>());
  // std::copy needs a destination start outside the source range, so result must not be the
  // block's own image area.
  std::copy(result.begin(), result.end(), block.begin() + kMemoryImageHeaderSize);
  return true;
}

}  // namespace kz
