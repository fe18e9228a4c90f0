// A separable Lanczos-3 resampler for 8-bit interleaved pictures.
#pragma once

#include "enhance/jpeg_reader.h"
#include "enhance/simd_level.h"

namespace kz::enhance {

// Resamples src to width x height. Throws only std::bad_alloc. Every level gives the same bytes;
// only tests choose one.
Plane8 ResizeLanczos3(const Plane8& src, int width, int height, SimdLevel level = BestSimdLevel());

}  // namespace kz::enhance
