// Helpers the fuzz targets share: reading every byte of an output, so that memory the code
// under test left uninitialised or freed shows up in the sanitizers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kz::fuzz {

inline void TouchBytes(const void* data, std::size_t size) {
  const auto* p = static_cast<const volatile std::uint8_t*>(data);
  unsigned sum = 0;
  for (std::size_t i = 0; i < size; ++i) sum += p[i];
  static volatile unsigned sink = 0;
  sink = sink + sum;
}

}  // namespace kz::fuzz
