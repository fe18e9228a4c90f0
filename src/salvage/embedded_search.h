// The embedded pictures of a damaged JPEG (a camera's thumbnail or preview) and the best of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "enhance/jpeg_reader.h"

namespace kz::salvage {

struct EmbeddedPicture {
  std::size_t offset = 0;  // of its SOI in the searched bytes
  std::size_t length = 0;  // SOI through EOI
  enhance::Plane8 image;   // decoded in the colour space asked for
};

// The largest (in pixels) embedded stream that decodes without a single warning, decoded into
// space; the first found among equally large ones. A stream is any SOI followed directly by a
// header segment (application data, tables or a frame header) after the first byte, whose marker
// structure leads through its scans to an EOI; a stream whose structure breaks is passed over and
// the search goes on behind its SOI. Pictures above max_pixels are passed over too.
// Throws only std::bad_alloc.
std::optional<EmbeddedPicture> FindBestEmbedded(std::span<const std::uint8_t> bytes,
                                                J_COLOR_SPACE space, std::uint64_t max_pixels);

}  // namespace kz::salvage
