#include "enhance/simd_level.h"

namespace kz::enhance {

SimdLevel BestSimdLevel() {
  // The runtime's probe also checks that the operating system saves the wide registers.
  return __builtin_cpu_supports("avx2") ? SimdLevel::kAvx2 : SimdLevel::kBaseline;
}

}  // namespace kz::enhance
