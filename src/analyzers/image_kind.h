// Format ids of the analyzers and the size of every image buffer.
#pragma once

#include <cstdint>

namespace kz {

// A signed 32-bit format id. An in-memory request carries it as a plain number, so values other
// than these four can occur; they are looked up like the rest and find no analyzer.
enum class ImageKind : std::int32_t {
  Unsupported = -1,
  Jpeg = 0,
  Raw = 1,
  Gif = 2,
};

// 50 MiB plus 4 KiB: the size of every analyzer buffer and the largest file an analyzer reads.
inline constexpr std::int64_t ImageBufferSize = 0x3201000;

}  // namespace kz
