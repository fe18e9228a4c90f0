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
namespace {

LanczosTaps MakeTaps(int src_size, int dst_size) {
  const double scale = static_cast<double>(dst_size) / src_size;
  // Shrinking widens the kernel so that it also filters out what the smaller grid cannot hold.
  const double stretch = scale < 1.0 ? 1.0 / scale : 1.0;
  const double support = kLanczosLobes * stretch;
  LanczosTaps taps;
  taps.count = static_cast<int>(std::ceil(support * 2.0)) + 1;
  taps.index.resize(static_cast<std::size_t>(dst_size) * taps.count);
  taps.weight.resize(taps.index.size());
  std::vector<double> w(taps.count);
  for (int x = 0; x < dst_size; ++x) {
    const double centre = (x + 0.5) / scale - 0.5;
    const int first = static_cast<int>(std::floor(centre - support)) + 1;
    double sum = 0.0;
    for (int k = 0; k < taps.count; ++k) {
      w[k] = LanczosWeight((first + k - centre) / stretch);
      sum += w[k];
    }
    for (int k = 0; k < taps.count; ++k) {
      const std::size_t at = static_cast<std::size_t>(x) * taps.count + k;
      int i = first + k;
      if (i < 0) i = -1 - i;
      if (i >= src_size) i = 2 * src_size - 1 - i;
      taps.index[at] = std::clamp(i, 0, src_size - 1);  // a source of 1-2 pixels mirrors too far
      taps.weight[at] = static_cast<float>(w[k] / sum);
    }
  }
  FindPairs(taps, dst_size);
  return taps;
}

}  // namespace

Plane8 ResizeLanczos3(const Plane8& src, int width, int height, SimdLevel level) {
  Plane8 dst;
  if (src.width <= 0 || src.height <= 0 || width <= 0 || height <= 0) return dst;
  const int ch = src.channels;
  const LanczosTaps horizontal = MakeTaps(src.width, width);
  const LanczosTaps vertical = MakeTaps(src.height, height);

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
