// The system's definition of a damaged JPEG: the library cannot decode it completely without a
// single warning.
#pragma once

#include <cstdint>

namespace kz {

// True when decoding the size bytes at data raised any warning or error, false when the whole
// image decoded cleanly. Prints nothing; keeps nothing of the library beyond the call.
bool DecodeFails(const std::uint8_t* data, std::uint32_t size);

}  // namespace kz
