// The check shared by each system's table of type texts beyond ASCII: the 8 bytes of a block's
// typeText, and the UTF-16 text the usage events must carry (empty when it does not convert).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <span>
#include <string>

#include "repair/memory_image_header.h"
#include "temp_folder.h"

namespace kz::testing {

struct TypeTextCase {
  std::array<int, 8> text;
  std::u16string type;
};

inline void ExpectTypeTexts(std::span<const TypeTextCase> cases) {
  for (const auto& c : cases) {
    MemoryImageHeader header;
    for (std::size_t i = 0; i < 8; ++i) header.typeText[i] = static_cast<char>(c.text[i]);
    EXPECT_EQ(U8(TypeTextOf(header)), U8(c.type));
  }
}

}  // namespace kz::testing
