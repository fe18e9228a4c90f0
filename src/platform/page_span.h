// For the backends only: the whole pages inside a span of bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kz::platform {

inline std::span<std::byte> WholePages(std::span<std::byte> bytes, std::size_t page) {
  const auto begin = reinterpret_cast<std::uintptr_t>(bytes.data());
  const auto end = begin + bytes.size();
  const std::uintptr_t first = (begin + page - 1) / page * page;
  const std::uintptr_t last = end / page * page;
  if (bytes.empty() || last <= first) return {};
  return {reinterpret_cast<std::byte*>(first), last - first};
}

}  // namespace kz::platform
