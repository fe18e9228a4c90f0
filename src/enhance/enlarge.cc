// Enlargement keeps the decoded colour space: YCbCr planes are resampled as they come out of
// libjpeg and written back as YCbCr, which saves two rounding steps of colour conversion. The
// chroma planes arrive already upsampled to full size. Every component is enlarged by Lanczos-3;
// the learned network then restores detail in luma (in each of R, G and B for an RGB file), where
// the eye and the measurement look: chroma is stored at half resolution by most cameras anyway.
#include "enhance/enlarge.h"

#include "enhance/jpeg_reader.h"
#include "enhance/jpeg_writer.h"
#include "enhance/lanczos.h"
#include "enhance/learned_enlarger.h"
#include "enhance/quality.h"

namespace kz::enhance {

Enlargement EnlargePixels(const std::uint8_t* source, std::size_t length, EnlargeMethod method) {
  Enlargement result;
  if (source == nullptr || length == 0) return result;
  // The decode's output space depends on the header: look at it first.
  const DecodeResult header = DecodeJpeg(
      source, length, DecodeOptions{.header_only = true, .max_pixels = kMaxEnlargePixels});
  if (!header.header_ok) return result;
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
      return result;
  }
  DecodeResult decoded = DecodeJpeg(source, length,
                                    DecodeOptions{.out_space = space,
                                                  .scale_denom = 1,
                                                  .stop_at_damage = false,
                                                  .want_pixels = true,
                                                  .max_pixels = kMaxEnlargePixels});
  if (!decoded.decoded || decoded.image.height != decoded.height) return result;
  EncodeOptions& encode = result.encode;
  encode.space = space;
  encode.quality = decoded.has_luma_quant ? EstimateIjgQuality(decoded.luma_quant) : 90;
  Plane8& enlarged = result.image;
  enlarged = ResizeLanczos3(decoded.image, decoded.width * 2, decoded.height * 2);
  // Blocking and ringing of a compressed source need a network of their own.
  const LearnedEnlargerWeights& weights =
      encode.quality >= kLearnedCleanQuality ? kLearnedForClean : kLearnedForCompressed;
  const int detailed = method == EnlargeMethod::kLanczos3 ? 0 : space == JCS_RGB ? 3 : 1;
  for (int c = 0; c < detailed; ++c)
    AddLearnedDetail(decoded.image, c, weights, encode.quality, enlarged);
  encode.h_samp = decoded.h_samp;
  encode.v_samp = decoded.v_samp;
  result.ok = true;
  return result;
}

std::size_t EnlargeJpeg(const std::uint8_t* source, std::size_t length, std::uint8_t* target,
                        std::size_t capacity, EnlargeMethod method) {
  if (target == nullptr || capacity == 0) return 0;
  const Enlargement e = EnlargePixels(source, length, method);
  return e.ok ? EncodeJpeg(e.image, e.encode, target, capacity) : 0;
}

}  // namespace kz::enhance
