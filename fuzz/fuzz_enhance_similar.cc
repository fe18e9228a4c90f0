// Fuzz target: the enhancement library's similarity export on two arbitrary pictures. The input
// is a little-endian 32-bit length, the first picture of that length, then the second.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "enhance/kz_image_enhance.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4 || size > (256u << 10)) return 0;
  std::uint32_t first = 0;
  for (int i = 0; i < 4; ++i) first |= static_cast<std::uint32_t>(data[i]) << (8 * i);
  const std::size_t rest = size - 4;
  if (first > rest) first = static_cast<std::uint32_t>(rest);
  const std::uint8_t* const input = data + 4;
  const std::uint8_t* const candidate = input + first;
  const auto candidateLength = static_cast<std::uint32_t>(rest - first);
  const std::uint8_t similar = KZbeSimilarPictures(input, first, candidate, candidateLength);
  if (similar > 1) __builtin_trap();
  return 0;
}
