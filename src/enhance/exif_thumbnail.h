// The thumbnail a camera stores beside the picture: a second, independent rendering of the same
// scene at low resolution, which the damage rating compares the picture with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kz::enhance {

// The JPEG bytes that IFD1 of the file's first Exif segment names (tags 0x0201 and 0x0202), as
// far as they lie inside that segment and start with SOI; empty when there are none. Reads the
// markers before the first scan only; never reads outside data.
std::span<const std::uint8_t> FindExifThumbnail(std::span<const std::uint8_t> data);

}  // namespace kz::enhance
