// The type text beyond ASCII in code page 1252, the one the Windows test runs pin: every byte
// is a character there.
#include <gtest/gtest.h>
#include <windows.h>

#include <array>

#include "repair/memory_image_header.h"
#include "temp_folder.h"

namespace kz {
namespace {

TEST(MemoryImageHeaderTest, TypeTextInCodePage1252) {
  if (GetACP() != 1252) GTEST_SKIP() << "the ANSI code page is " << GetACP() << ", not 1252";
  struct Case {
    std::array<int, 8> text;
    std::u16string type;
  };
  const auto cases = std::to_array<Case>({
      {{'.', 0xE9, 0, 0, 0, 0, 0, 0}, u".\u00e9"},
      {{'.', 0xC3, 0xA9, 0, 0, 0, 0, 0}, u".\u00c3\u00a9"},  // UTF-8 bytes are two characters
      {{'a', 'b', 'c', 'd', 'e', 'f', 'g', 0x80}, u"abcdefg\u20ac"},
  });
  for (const auto& c : cases) {
    MemoryImageHeader header;
    for (std::size_t i = 0; i < 8; ++i) header.typeText[i] = static_cast<char>(c.text[i]);
    EXPECT_EQ(testing::U8(TypeTextOf(header)), testing::U8(c.type));
  }
}

}  // namespace
}  // namespace kz
