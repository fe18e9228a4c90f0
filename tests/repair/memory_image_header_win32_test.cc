// The type text beyond ASCII in code page 1252, the one the Windows test runs pin: every byte
// is a character there.
#include <gtest/gtest.h>
#include <windows.h>

#include <array>

#include "type_text_cases.h"

namespace kz {
namespace {

TEST(MemoryImageHeaderTest, TypeTextInCodePage1252) {
  if (GetACP() != 1252) GTEST_SKIP() << "the ANSI code page is " << GetACP() << ", not 1252";
  const auto cases = std::to_array<testing::TypeTextCase>({
      {{'.', 0xE9, 0, 0, 0, 0, 0, 0}, u".\u00e9"},
      {{'.', 0xC3, 0xA9, 0, 0, 0, 0, 0}, u".\u00c3\u00a9"},  // UTF-8 bytes are two characters
      {{'a', 'b', 'c', 'd', 'e', 'f', 'g', 0x80}, u"abcdefg\u20ac"},
  });
  testing::ExpectTypeTexts(cases);
}

}  // namespace
}  // namespace kz
