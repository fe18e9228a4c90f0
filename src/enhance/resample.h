// Lanczos-3 resampling of a window of a picture onto any output size, at any factor, optionally
// only the lower part of the output.
#pragma once

#include "enhance/jpeg_reader.h"
#include "enhance/simd_level.h"

namespace kz::enhance {

// The region of the source, in pixel-edge coordinates (0 is the left edge of the first pixel),
// that fills the whole output. Taps read only the source pixels that lie wholly inside it and
// mirror back among them beyond, so that what lies outside (bars, borders) never bleeds in.
struct SourceWindow {
  double x = 0.0;
  double y = 0.0;
  double width = 0.0;
  double height = 0.0;
};

// Output rows [first, end) of a width x height picture.
struct RowRange {
  int first = 0;
  int end = 0;
};

// Resamples window of src to width x height and returns the output rows in rows (all of them
// when rows is empty). An empty plane when the window holds no whole pixel, a size is not
// positive or rows does not lie within the output. Throws only std::bad_alloc. Every level gives
// the same bytes; only tests choose one.
Plane8 ResampleLanczos3(const Plane8& src, const SourceWindow& window, int width, int height,
                        RowRange rows = {}, SimdLevel level = BestSimdLevel());

}  // namespace kz::enhance
