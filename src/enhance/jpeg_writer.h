// The libjpeg compression boundary: encodes a picture into a caller's buffer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "enhance/jpeg_reader.h"

namespace kz::enhance {

// One application segment: its marker code (0xE0 to 0xEF) and the bytes after its length field.
struct AppSegment {
  int marker = 0;
  std::span<const std::uint8_t> data;
};

struct EncodeOptions {
  // The colour space the pixels are in; the file keeps it (no conversion on the way).
  J_COLOR_SPACE space = JCS_YCbCr;
  int quality = 75;
  // Sampling factors per component; zero keeps libjpeg's defaults.
  std::array<int, 4> h_samp{};
  std::array<int, 4> v_samp{};
  // Whether libjpeg writes a JFIF APP0 segment of its own.
  bool write_jfif = true;
  // Segments written right after SOI (and libjpeg's JFIF segment), in order.
  std::span<const AppSegment> app_segments{};
};

// Encodes image and copies the file into target when it fits. Returns the bytes written, 0 on
// failure or when the file is larger than capacity (target is then left untouched). Throws only
// std::bad_alloc.
std::size_t EncodeJpeg(const Plane8& image, const EncodeOptions& options, std::uint8_t* target,
                       std::size_t capacity);

// Encodes image into a new vector; empty on failure. Throws only std::bad_alloc.
std::vector<std::uint8_t> EncodeJpeg(const Plane8& image, const EncodeOptions& options);

}  // namespace kz::enhance
