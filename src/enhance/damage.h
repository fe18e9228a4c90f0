// How much of a damaged JPEG picture the damage destroyed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kz::enhance {

// The percentage (0-100) of the picture's rows from the first damaged row to the bottom; 100 when
// not even the headers decode. Throws only std::bad_alloc.
int RateDamage(const std::uint8_t* data, std::size_t length);

}  // namespace kz::enhance
