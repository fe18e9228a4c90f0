// Byte patterns that open a JPEG stream, and the searches for the start and end of one.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace kz {

struct JpegSignature {
  std::array<std::uint8_t, 4> bytes;
  std::int64_t length;
};

// The starts of an image that the JPEG check examines further: SOI followed by APP0, APP1 or DQT.
inline constexpr std::array<JpegSignature, 3> HeaderSignatures = {{
    {{0xFF, 0xD8, 0xFF, 0xE0}, 4},
    {{0xFF, 0xD8, 0xFF, 0xE1}, 4},
    {{0xFF, 0xD8, 0xFF, 0xDB}, 4},
}};

// The starts of an embedded stream that the repair takes as a candidate.
inline constexpr std::array<JpegSignature, 5> StartSignatures = {{
    {{0xFF, 0xD8, 0xFF, 0xE0}, 4},  // APP0 (JFIF)
    {{0xFF, 0xD8, 0xFF, 0xE1}, 4},  // APP1 (Exif)
    {{0xFF, 0xD8, 0xFF, 0xDB}, 4},  // DQT
    {{0xFF, 0xD8, 0xFF, 0xEE}, 4},  // APP14
    {{0xFF, 0xD8, 0xFF, 0xED}, 4},  // APP13
}};

struct SignatureMatch {
  std::int64_t position;  // from the start of the searched range
  std::int64_t length;
};

// The first position in [start, start + count) where a whole start signature lies.
std::optional<SignatureMatch> FindStartSignature(const std::uint8_t* start, std::int64_t count);

// The position of the first EOI marker (FF D9) that lies whole in [start, start + count).
std::optional<std::int64_t> FindEndOfImage(const std::uint8_t* start, std::int64_t count);

}  // namespace kz
