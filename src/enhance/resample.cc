// Two passes, horizontal into a float buffer over only the source rows the wanted output rows
// reach, then vertical with rounding and clamping. Output pixel centres map onto the source by
// window.x + (x + 0.5) * window.width / width - 0.5.
#include "enhance/resample.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "enhance/lanczos_kernel.h"

namespace kz::enhance {
namespace {

// Pixels lo..hi along one axis lie wholly inside [start, start + size]: a pixel the window's
// edge cuts through may hold what lies beyond it (a bar's edge).
bool PixelSpan(double start, double size, int limit, int& lo, int& hi) {
  constexpr double kSlack = 1e-9;  // an edge computed onto a pixel boundary keeps that pixel
  lo = std::max(0, static_cast<int>(std::ceil(start - kSlack)));
  hi = std::min(limit - 1, static_cast<int>(std::floor(start + size + kSlack)) - 1);
  return lo <= hi;
}

}  // namespace

Plane8 ResampleLanczos3(const Plane8& src, const SourceWindow& window, int width, int height,
                        RowRange rows, SimdLevel level) {
  Plane8 dst;
  if (rows.first == 0 && rows.end == 0) rows.end = height;
  int x_lo = 0, x_hi = 0, y_lo = 0, y_hi = 0;
  if (src.width <= 0 || src.height <= 0 || src.channels <= 0 || width <= 0 || height <= 0 ||
      rows.first < 0 || rows.first >= rows.end || rows.end > height || !(window.width > 0.0) ||
      !(window.height > 0.0) || !PixelSpan(window.x, window.width, src.width, x_lo, x_hi) ||
      !PixelSpan(window.y, window.height, src.height, y_lo, y_hi)) {
    return dst;
  }
  const int ch = src.channels;
  const LanczosTaps horizontal = MakeLanczosTaps(window.x, window.width, x_lo, x_hi, width);
  const LanczosTaps vertical = MakeLanczosTaps(window.y, window.height, y_lo, y_hi, height);
  const auto row_taps = [&](int y) {
    return vertical.index.data() + static_cast<std::size_t>(y) * vertical.count;
  };

  // The source rows that the wanted output rows read.
  int need_lo = src.height, need_hi = -1;
  for (int y = rows.first; y < rows.end; ++y) {
    const int* index = row_taps(y);
    for (int k = 0; k < vertical.count; ++k) {
      need_lo = std::min(need_lo, index[k]);
      need_hi = std::max(need_hi, index[k]);
    }
  }
  const std::size_t mid_stride = static_cast<std::size_t>(width) * ch;
  FilterScratch scratch;
  // Every value is written by the horizontal pass: no zeros first.
  const auto mid = std::make_unique_for_overwrite<float[]>(mid_stride * (need_hi - need_lo + 1));
  for (int y = need_lo; y <= need_hi; ++y) {
    const std::uint8_t* in = src.pixels.data() + static_cast<std::size_t>(y) * src.width * ch;
    FilterRow(in, src.width, ch, horizontal, width, scratch, mid.get() + mid_stride * (y - need_lo),
              level);
  }

  dst.width = width;
  dst.height = rows.end - rows.first;
  dst.channels = ch;
  dst.pixels.resize(mid_stride * dst.height);
  for (int y = rows.first; y < rows.end; ++y) {
    SumRows(mid.get(), mid_stride, need_lo, vertical, y, Rounding::kClampedHalfUp,
            dst.pixels.data() + mid_stride * (y - rows.first), level);
  }
  return dst;
}

}  // namespace kz::enhance
