// The type text beyond ASCII where the code page is UTF-8.
#include <gtest/gtest.h>

#include <array>

#include "repair/memory_image_header.h"
#include "temp_folder.h"

namespace kz {
namespace {

TEST(MemoryImageHeaderTest, TypeTextInTheUtf8CodePage) {
  struct Case {
    std::array<int, 8> text;
    std::u16string type;
  };
  const auto cases = std::to_array<Case>({
      {{'.', 0xC3, 0xA9, 0, 0, 0, 0, 0}, u".\u00e9"},
      {{'.', 0xFF, 'g', 0, 0, 0, 0, 0}, u""},            // not text of the code page
      {{'a', 'b', 'c', 'd', 'e', 'f', 'g', 0xC3}, u""},  // cut inside a character
  });
  for (const auto& c : cases) {
    MemoryImageHeader header;
    for (std::size_t i = 0; i < 8; ++i) header.typeText[i] = static_cast<char>(c.text[i]);
    EXPECT_EQ(testing::U8(TypeTextOf(header)), testing::U8(c.type));
  }
}

}  // namespace
}  // namespace kz
