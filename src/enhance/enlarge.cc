// Enlargement keeps the decoded colour space: YCbCr planes are resampled as they come out of
// libjpeg and written back as YCbCr, which saves two rounding steps of colour conversion. The
// chroma planes arrive already upsampled to full size, so each component goes through the same
// filter.
#include "enhance/enlarge.h"

#include "enhance/jpeg_reader.h"
#include "enhance/jpeg_writer.h"
#include "enhance/lanczos.h"
#include "enhance/quality.h"

namespace kz::enhance {

std::size_t EnlargeJpeg(const std::uint8_t* source, std::size_t length, std::uint8_t* target,
                        std::size_t capacity) {
  if (source == nullptr || target == nullptr || length == 0 || capacity == 0) return 0;
  // The decode's output space depends on the header: look at it first.
  const DecodeResult header = DecodeJpeg(
      source, length, DecodeOptions{.header_only = true, .max_pixels = kMaxEnlargePixels});
  if (!header.header_ok) return 0;
  J_COLOR_SPACE space;
  switch (header.color) {
    case ColorModel::kGray:
      space = JCS_GRAYSCALE;
      break;
    case ColorModel::kYCbCr:
      space = JCS_YCbCr;
      break;
    case ColorModel::kRgb:
      space = JCS_RGB;
      break;
    default:
      return 0;
  }
  DecodeResult decoded = DecodeJpeg(source, length,
                                    DecodeOptions{.out_space = space,
                                                  .scale_denom = 1,
                                                  .stop_at_damage = false,
                                                  .want_pixels = true,
                                                  .max_pixels = kMaxEnlargePixels});
  if (!decoded.decoded || decoded.image.height != decoded.height) return 0;
  const Plane8 enlarged = ResizeLanczos3(decoded.image, decoded.width * 2, decoded.height * 2);
  EncodeOptions encode;
  encode.space = space;
  encode.quality = decoded.has_luma_quant ? EstimateIjgQuality(decoded.luma_quant) : 90;
  encode.h_samp = decoded.h_samp;
  encode.v_samp = decoded.v_samp;
  return EncodeJpeg(enlarged, encode, target, capacity);
}

}  // namespace kz::enhance
