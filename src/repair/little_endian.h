// Little-endian integers in byte buffers, assembled byte by byte so that the layout is the same
// on every host and no buffer is ever read through a pointer of another type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kz::le {

template <class Unsigned>
Unsigned Load(std::span<const std::byte> bytes, std::size_t offset) {
  Unsigned value = 0;
  for (std::size_t i = 0; i < sizeof(Unsigned); ++i)
    value |= static_cast<Unsigned>(std::to_integer<Unsigned>(bytes[offset + i]) << (8 * i));
  return value;
}

template <class Unsigned>
void Store(std::span<std::byte> bytes, std::size_t offset, Unsigned value) {
  for (std::size_t i = 0; i < sizeof(Unsigned); ++i)
    bytes[offset + i] = static_cast<std::byte>((value >> (8 * i)) & 0xFFu);
}

}  // namespace kz::le
