// The libjpeg compression boundary: encodes a picture into a caller's buffer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "enhance/jpeg_reader.h"

namespace kz::enhance {

struct EncodeOptions {
  // The colour space the pixels are in; the file keeps it (no conversion on the way).
  J_COLOR_SPACE space = JCS_YCbCr;
  int quality = 75;
  // Sampling factors per component; zero keeps libjpeg's defaults.
  std::array<int, 4> h_samp{};
  std::array<int, 4> v_samp{};
};

// Encodes image and copies the file into target when it fits. Returns the bytes written, 0 on
// failure or when the file is larger than capacity (target is then left untouched). Throws only
// std::bad_alloc.
std::size_t EncodeJpeg(const Plane8& image, const EncodeOptions& options, std::uint8_t* target,
                       std::size_t capacity);

}  // namespace kz::enhance
