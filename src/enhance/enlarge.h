// Doubling a JPEG picture's width and height.
#pragma once

#include <cstddef>
#include <cstdint>

#include "enhance/jpeg_reader.h"
#include "enhance/jpeg_writer.h"

namespace kz::enhance {

// Pictures up to this many pixels are enlarged; the service only asks for small ones.
inline constexpr std::uint64_t kMaxEnlargePixels = std::uint64_t{1} << 22;

enum class EnlargeMethod {
  kLearned,   // Lanczos-3, then the learned network's detail in luma
  kLanczos3,  // Lanczos-3 alone: the peer the learned method is measured against
};

// Decodes source, enlarges it 2x in its own colour space (no round trip through RGB), and encodes
// it with the source's sampling factors at the IJG quality nearest to its luminance table. CMYK and
// YCCK pictures are refused: cameras write none, and re-encoding Adobe's inverted channels
// faithfully is not worth the risk of a wrong-coloured result. Returns the bytes written to target,
// 0 on any failure. Throws only std::bad_alloc.
std::size_t EnlargeJpeg(const std::uint8_t* source, std::size_t length, std::uint8_t* target,
                        std::size_t capacity, EnlargeMethod method = EnlargeMethod::kLearned);

// EnlargeJpeg's pixels before they are encoded (in the decoded colour space), and how they
// would be encoded; ok is false where EnlargeJpeg would fail before encoding.
struct Enlargement {
  bool ok = false;
  Plane8 image;
  EncodeOptions encode;
};
Enlargement EnlargePixels(const std::uint8_t* source, std::size_t length, EnlargeMethod method);

}  // namespace kz::enhance
