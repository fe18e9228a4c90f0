// Fuzz target: the enhancement library's damage rating on arbitrary bytes: always a share from
// 0 to 100. The symbol walker also runs on its own, since the rating reaches it only past
// libjpeg's header checks and on small pictures.
#include <cstddef>
#include <cstdint>

#include "enhance/kz_image_enhance.h"
#include "enhance/scan_syntax.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (256u << 10)) return 0;
  const std::int32_t share = KZCalcDamageProportion(data, static_cast<std::uint32_t>(size));
  if (share < 0 || share > 100) __builtin_trap();
  const kz::enhance::ScanSyntax walk = kz::enhance::WalkScanSyntax(data, size);
  if (walk.odd_row < -1 || (!walk.walked && walk.fault != kz::enhance::ScanFault::kNone)) {
    __builtin_trap();
  }
  return 0;
}
