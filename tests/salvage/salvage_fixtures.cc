/*
 * Finds scans and segments in JPEG bytes by their markers, so that tests can cut or rearrange a
 * photo at exact places, and measures decoded pictures by their luma. The byte helpers trust their
 * input to be well formed and to hold the scan asked for. The measures expect packed RGB, three
 * bytes a pixel.
 */
#include "salvage_fixtures.h"

#include <cmath>

namespace kz::salvage::testing {
namespace {

// Offset of the first segment with this marker, or of the SOS when there is none before it.
std::size_t SegmentAt(const Bytes& jpeg, std::uint8_t marker) {
  // Starts past the two-byte SOI, which has no length field.
  std::size_t i = 2;
  while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF && jpeg[i + 1] != marker && jpeg[i + 1] != 0xDA) {
    i += 2 + ((jpeg[i + 2] << 8) | jpeg[i + 3]);
  }
  return i;
}

// The big-endian length counts its own two bytes but not the marker: 00 10 gives 2 + 16 = 18 bytes
// in all.
std::size_t SegmentEnd(const Bytes& jpeg, std::size_t at) {
  return at + 2 + ((jpeg[at + 2] << 8) | jpeg[at + 3]);
}

double Luma(const enhance::Plane8& p, std::size_t i) {
  return 0.299 * p.pixels[i] + 0.587 * p.pixels[i + 1] + 0.114 * p.pixels[i + 2];
}

}  // namespace

// Calls ScanEnd, which calls back here, but only for scans before the one asked for, so the
// recursion ends at scan 0.
std::size_t ScanStart(const Bytes& jpeg, int scan) {
  std::size_t at = SegmentAt(jpeg, 0xDA);
  for (int s = 0;; ++s) {
    const std::size_t data = SegmentEnd(jpeg, at);
    if (s == scan) return data;
    // The next SOS after this scan's data, past any tables between scans.
    at = ScanEnd(jpeg, s);
    while (at + 4 <= jpeg.size() && jpeg[at + 1] != 0xDA) at = SegmentEnd(jpeg, at);
  }
}

std::size_t ScanEnd(const Bytes& jpeg, int scan) {
  std::size_t i = ScanStart(jpeg, scan);
  // FF 00 is a stuffed data byte and FF D0 to FF D7 are restart markers; both belong to the scan,
  // so only another marker ends it.
  while (i + 1 < jpeg.size() &&
         !(jpeg[i] == 0xFF && jpeg[i + 1] != 0 && (jpeg[i + 1] < 0xD0 || jpeg[i + 1] > 0xD7))) {
    ++i;
  }
  return i;
}

// Looks for the baseline marker C0 only, so the input must not be progressive. The segments that
// stood before the frame follow it in their old order, and the size stays the same.
Bytes FrameFirst(const Bytes& jpeg) {
  const std::size_t frame = SegmentAt(jpeg, 0xC0);
  const std::size_t frame_end = SegmentEnd(jpeg, frame);
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  out.insert(out.end(), jpeg.begin() + static_cast<long>(frame),
             jpeg.begin() + static_cast<long>(frame_end));
  out.insert(out.end(), jpeg.begin() + 2, jpeg.begin() + static_cast<long>(frame));
  out.insert(out.end(), jpeg.begin() + static_cast<long>(frame_end), jpeg.end());
  return out;
}

enhance::Plane8 DecodeRgb(const Bytes& jpeg) {
  return enhance::DecodeJpeg(jpeg.data(), jpeg.size(), {.out_space = JCS_RGB}).image;
}

// Pictures that cannot be compared give 0, which fails a test for a minimum. Equal rows give 99 in
// place of a division by zero. A mean squared error of 6.5025 gives 40 dB.
double PsnrY(const enhance::Plane8& a, const enhance::Plane8& b, int first, int end) {
  if (a.width != b.width || a.height != b.height || a.channels != 3 || b.channels != 3 ||
      first >= end) {
    return 0.0;
  }
  double sum = 0.0;
  const std::size_t stride = static_cast<std::size_t>(a.width) * 3;
  for (std::size_t i = stride * first; i < stride * end; i += 3) {
    const double d = Luma(a, i) - Luma(b, i);
    sum += d * d;
  }
  const double mse = sum / (static_cast<double>(end - first) * a.width);
  return mse == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// y must be at least 1, since the row above is read too.
double RowStep(const enhance::Plane8& p, int y) {
  const std::size_t stride = static_cast<std::size_t>(p.width) * 3;
  double sum = 0.0;
  for (std::size_t i = 0; i < stride; i += 3) {
    sum += std::abs(Luma(p, stride * y + i) - Luma(p, stride * (y - 1) + i));
  }
  return sum / p.width;
}

// end must be greater than first, or the mean divides by zero.
double MeanY(const enhance::Plane8& p, int first, int end) {
  const std::size_t stride = static_cast<std::size_t>(p.width) * 3;
  double sum = 0.0;
  for (std::size_t i = stride * first; i < stride * end; i += 3) sum += Luma(p, i);
  return sum / (static_cast<double>(end - first) * p.width);
}

}  // namespace kz::salvage::testing
