// Lanczos-3 resampling in two passes, horizontal into a float buffer, then vertical with rounding
// and clamping. Output pixel centres map onto the source by (x + 0.5) / scale - 0.5, so that a 2x
// enlargement keeps the picture's frame where it was. Taps outside the picture mirror it
// about its edge: on the small pictures this library enlarges, the border is a large share of the
// area, and on the corpus mirroring gave a higher PSNR than repeating the edge pixel.
#include "enhance/lanczos.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "enhance/lanczos_kernel.h"

namespace kz::enhance {

Plane8 ResizeLanczos3(const Plane8& src, int width, int height, SimdLevel level) {
  Plane8 dst;
  if (src.width <= 0 || src.height <= 0 || width <= 0 || height <= 0) return dst;
  const int ch = src.channels;
  const LanczosTaps horizontal = MakeLanczosTaps(0.0, src.width, 0, src.width - 1, width);
  const LanczosTaps vertical = MakeLanczosTaps(0.0, src.height, 0, src.height - 1, height);

  const std::size_t mid_stride = static_cast<std::size_t>(width) * ch;
  FilterScratch scratch;
  // Every value is written by the horizontal pass: no zeros first.
  const auto mid = std::make_unique_for_overwrite<float[]>(mid_stride * src.height);
  for (int y = 0; y < src.height; ++y) {
    const std::uint8_t* in = src.pixels.data() + static_cast<std::size_t>(y) * src.width * ch;
    FilterRow(in, src.width, ch, horizontal, width, scratch, mid.get() + mid_stride * y, level);
  }

  dst.width = width;
  dst.height = height;
  dst.channels = ch;
  dst.pixels.resize(mid_stride * height);
  for (int y = 0; y < height; ++y) {
    SumRows(mid.get(), mid_stride, 0, vertical, y, Rounding::kNearest,
            dst.pixels.data() + mid_stride * y, level);
  }
  return dst;
}

}  // namespace kz::enhance
