// The orientation tag of an Exif segment: how a viewer turns the stored pixels to show them.
#pragma once

#include <cstdint>
#include <span>

namespace kz::salvage {

// The value (1 to 8) of tag 0x0112 in IFD0 of APP1 data that begins "Exif\0\0"; 1 when the data
// holds none or is malformed. Never reads outside data.
int ExifOrientation(std::span<const std::uint8_t> app1_data);

}  // namespace kz::salvage
