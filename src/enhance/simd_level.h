// Which vector instructions the enhancement library's hot loops use. Every level writes the same
// bytes: those loops keep each sum in one fixed order and never fuse a multiply with an add, so a
// wider vector only does more of the same IEEE operations at once.
#pragma once

namespace kz::enhance {

enum class SimdLevel {
  kBaseline,  // what every x86-64 processor has (SSE2)
  kAvx2,
};

// The widest level this processor and its operating system support. Thread-safe.
SimdLevel BestSimdLevel();

}  // namespace kz::enhance
