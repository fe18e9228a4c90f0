/*
 * Pins the byte layout of the 40-byte header at the front of a memory block and the limits of the
 * image behind it. The layout tests start from one request spelled out byte by byte, parse it, and
 * follow it through MakeReplyHeader and WriteMemoryImageHeader back to bytes. The block tests then
 * try RequestImage and WriteReply at the exact capacity, one byte beyond it and on blocks too
 * short for a header. The request bytes are constant, so the tests do not depend on their order.
 */
#include "repair/memory_image_header.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include "temp_folder.h"

namespace kz {
namespace {

using testing::U8;

// Takes ints so that tables can mix numbers and characters, which std::byte would not accept
// directly. Callers name N because a braced list cannot deduce it; too many values do not compile,
// but missing ones silently become zero.
template <std::size_t N>
std::array<std::byte, N> ToBytes(const std::array<int, N>& values) {
  std::array<std::byte, N> bytes{};
  for (std::size_t i = 0; i < N; ++i) bytes[i] = static_cast<std::byte>(values[i]);
  return bytes;
}

// A request as a requester writes it, every field distinct and every multi-byte field with its
// high bit set, so that a byte in the wrong place or a sign taken wrongly shows.
const auto kRequestBytes = ToBytes<40>({
    0x11, 0x22, 0x33, 0x44, 0xEE, 0xEE, 0xEE, 0xEE,  // headerSize, gap
    0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88,  // requestId
    0x00, 0xEE, 0xEE, 0xEE, 0xFE, 0xFF, 0xFF, 0xFF,  // repaired, gap, imageKind -2
    0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x81,  // imageLength
    '.',  'j',  'p',  'g',  0,    'x',  'y',  'z',   // typeText
});

TEST(MemoryImageHeaderTest, ParsesLittleEndianFieldsAtTheirOffsets) {
  const MemoryImageHeader header = ParseMemoryImageHeader(kRequestBytes);
  // The lowest byte comes first: 11 22 33 44 reads as 0x44332211, and FE FF FF FF as the signed
  // kind -2.
  EXPECT_EQ(header.headerSize, 0x44332211u);
  EXPECT_EQ(header.requestId, (ToBytes<8>({1, 2, 3, 4, 5, 6, 7, 0x88})));
  EXPECT_FALSE(header.repaired);
  EXPECT_EQ(header.imageKind, -2);
  // The top byte 0x81 makes this length negative. Parsing passes it through unchecked; refusing it
  // is left to RequestImage.
  EXPECT_EQ(header.imageLength, static_cast<std::int64_t>(0x8102030405060708u));
  EXPECT_EQ(U8(TypeTextOf(header)), ".jpg");
}

TEST(MemoryImageHeaderTest, ReplyKeepsTheRequestsFieldsAndZeroesTheGaps) {
  std::array<std::byte, 40> written{};
  // The filler makes gap bytes that the writer skips show up as 0xCC where zeros are expected.
  written.fill(std::byte{0xCC});
  WriteMemoryImageHeader(MakeReplyHeader(ParseMemoryImageHeader(kRequestBytes), 0x0102A0B0),
                         written);
  // The reply states its own header size, 40, and repaired as 1. The length 0x0102A0B0 is stored
  // as B0 A0 02 01 and four zeros, and the type text is copied whole, including the xyz behind its
  // zero byte.
  const auto expected = ToBytes<40>({
      40,   0,    0, 0, 0,   0,   0,    0,    0x01, 0x02, 0x03, 0x04, 0x05, 0x06,
      0x07, 0x88, 1, 0, 0,   0,   0xFE, 0xFF, 0xFF, 0xFF, 0xB0, 0xA0, 0x02, 0x01,
      0,    0,    0, 0, '.', 'j', 'p',  'g',  0,    'x',  'y',  'z',
  });
  EXPECT_EQ(written, expected);
}

// Bytes beyond ASCII depend on the code page: see the files of each system.
TEST(MemoryImageHeaderTest, TypeTextConversion) {
  struct Case {
    std::array<int, 8> text;
    const char* type;
  };
  const auto cases = std::to_array<Case>({
      {{'.', 'j', 'p', 'g', 0, 0, 0, 0}, ".jpg"},
      {{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}, "abcdefgh"},  // no zero byte: all eight
      {{0, 'j', 'p', 'g', 0, 0, 0, 0}, ""},
  });
  for (const auto& c : cases) {
    MemoryImageHeader header;
    for (std::size_t i = 0; i < 8; ++i) header.typeText[i] = static_cast<char>(c.text[i]);
    EXPECT_EQ(U8(TypeTextOf(header)), c.type) << c.type;
  }
}

TEST(MemoryImageHeaderTest, RequestImageStaysInsideTheBlock) {
  const std::vector<std::byte> block(kMemoryBlockSize);
  constexpr auto kArea = static_cast<std::int64_t>(kMemoryImageAreaSize);
  // With the 40 header bytes this makes a block of 52,432,896 bytes.
  static_assert(kArea == 52'432'856);
  struct Case {
    std::int64_t imageLength;
    bool accepted;
  };
  // The largest value matters because adding the header size to it before comparing would
  // overflow.
  const auto cases = std::to_array<Case>({
      {0, true},
      {1, true},
      {kArea, true},
      {kArea + 1, false},
      {-1, false},
      {std::numeric_limits<std::int64_t>::min(), false},
      {std::numeric_limits<std::int64_t>::max(), false},
  });
  for (const auto& c : cases) {
    MemoryImageHeader header;
    header.imageLength = c.imageLength;
    // Length 0 is accepted too: the result is present but empty and points just behind the header.
    const auto image = RequestImage(block, header);
    ASSERT_EQ(image.has_value(), c.accepted) << c.imageLength;
    if (image) {
      EXPECT_EQ(image->data(), block.data() + kMemoryImageHeaderSize);
      EXPECT_EQ(image->size(), static_cast<std::size_t>(c.imageLength));
    }
  }
  MemoryImageHeader empty;
  // One byte short of a header.
  EXPECT_FALSE(RequestImage(std::span(block).first(39), empty).has_value());
}

TEST(MemoryImageHeaderTest, ReplyIsWrittenOnlyWhenItFits) {
  std::vector<std::byte> block(kMemoryBlockSize, std::byte{0x5A});
  const MemoryImageHeader request = ParseMemoryImageHeader(kRequestBytes);
  const std::vector<std::byte> tooLong(kMemoryImageAreaSize + 1, std::byte{0x01});
  EXPECT_FALSE(WriteReply(block, request, tooLong));
  // A refused reply must not have touched the block, not even its header, so the request in it
  // stays readable.
  EXPECT_EQ(std::count(block.begin(), block.end(), std::byte{0x5A}),
            static_cast<std::ptrdiff_t>(block.size()));

  const std::vector<std::byte> filling(kMemoryImageAreaSize, std::byte{0x01});
  ASSERT_TRUE(WriteReply(block, request, filling));
  const MemoryImageHeader reply = ParseMemoryImageHeader(std::span(block).first<40>());
  EXPECT_EQ(reply.headerSize, 40u);
  EXPECT_TRUE(reply.repaired);
  EXPECT_EQ(reply.requestId, request.requestId);
  EXPECT_EQ(reply.imageKind, request.imageKind);
  EXPECT_EQ(reply.imageLength, static_cast<std::int64_t>(kMemoryImageAreaSize));
  // The longest accepted result reaches the very last byte of the block.
  EXPECT_EQ(block.back(), std::byte{0x01});

  // The limit follows the span that is passed in: 43 bytes hold the header, a result of two and
  // one untouched byte.
  std::vector<std::byte> small(40 + 3, std::byte{0x5A});
  const std::array<std::byte, 2> two{std::byte{7}, std::byte{8}};
  ASSERT_TRUE(WriteReply(small, request, two));
  EXPECT_EQ(ParseMemoryImageHeader(std::span(small).first<40>()).imageLength, 2);
  EXPECT_EQ(small[40], std::byte{7});
  EXPECT_EQ(small[41], std::byte{8});
  EXPECT_EQ(small[42], std::byte{0x5A});  // nothing past the result
  // Even an empty result needs room for the whole header.
  EXPECT_FALSE(WriteReply(std::span(small).first(39), request, {}));
}

}  // namespace
}  // namespace kz
