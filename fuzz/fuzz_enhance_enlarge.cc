// Fuzz target: the enhancement library's enlargement export on arbitrary bytes. A result must
// fit the target it was given, and a refused call must leave that target untouched.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "enhance/kz_image_enhance.h"
#include "fuzz/touch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (64u << 10)) return 0;
  // Room for a twice-enlarged picture of what fits 64 KiB, and a small target that most
  // results overflow.
  for (const std::size_t capacity : {std::size_t{1} << 20, std::size_t{2048}}) {
    std::vector<std::uint8_t> target(capacity, 0xA5);
    const std::int32_t written =
        EnhanceMemData(data, static_cast<std::uint32_t>(size), target.data(),
                       static_cast<std::uint32_t>(capacity));
    if (written < 0 || static_cast<std::size_t>(written) > capacity) __builtin_trap();
    if (written == 0) {
      for (const std::uint8_t byte : target)
        if (byte != 0xA5) __builtin_trap();
    } else {
      kz::fuzz::TouchBytes(target.data(), static_cast<std::size_t>(written));
    }
  }
  return 0;
}
