// The type text beyond ASCII where the code page is UTF-8.
#include <gtest/gtest.h>

#include <array>

#include "type_text_cases.h"

namespace kz {
namespace {

TEST(MemoryImageHeaderTest, TypeTextInTheUtf8CodePage) {
  const auto cases = std::to_array<testing::TypeTextCase>({
      {{'.', 0xC3, 0xA9, 0, 0, 0, 0, 0}, u".\u00e9"},
      {{'.', 0xFF, 'g', 0, 0, 0, 0, 0}, u""},            // not text of the code page
      {{'a', 'b', 'c', 'd', 'e', 'f', 'g', 0xC3}, u""},  // cut inside a character
  });
  testing::ExpectTypeTexts(cases);
}

}  // namespace
}  // namespace kz
