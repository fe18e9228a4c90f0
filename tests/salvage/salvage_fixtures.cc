#include "salvage_fixtures.h"

#include <cmath>
#include <stdexcept>

namespace kz::salvage::testing {
namespace {

void Put16(Bytes& b, int v) {
  b.push_back(static_cast<std::uint8_t>(v & 0xFF));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}

void Put32(Bytes& b, std::uint32_t v) {
  Put16(b, static_cast<int>(v & 0xFFFF));
  Put16(b, static_cast<int>(v >> 16));
}

void Entry(Bytes& b, int tag, int type, std::uint32_t value) {
  Put16(b, tag);
  Put16(b, type);
  Put32(b, 1);
  Put32(b, value);  // a SHORT sits in the low half, little-endian
}

// Offset of the first segment with this marker, or of the SOS when there is none before it.
std::size_t SegmentAt(const Bytes& jpeg, std::uint8_t marker) {
  std::size_t i = 2;
  while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF && jpeg[i + 1] != marker && jpeg[i + 1] != 0xDA) {
    i += 2 + ((jpeg[i + 2] << 8) | jpeg[i + 3]);
  }
  return i;
}

std::size_t SegmentEnd(const Bytes& jpeg, std::size_t at) {
  return at + 2 + ((jpeg[at + 2] << 8) | jpeg[at + 3]);
}

double Luma(const enhance::Plane8& p, std::size_t i) {
  return 0.299 * p.pixels[i] + 0.587 * p.pixels[i + 1] + 0.114 * p.pixels[i + 2];
}

}  // namespace

Bytes WithExif(const Bytes& main, int orientation, const Bytes& thumbnail) {
  Bytes tiff = {'I', 'I', 42, 0, 8, 0, 0, 0};
  const int ifd0_entries = orientation != 0 ? 1 : 0;
  const std::uint32_t ifd1 = 8 + 2 + 12 * ifd0_entries + 4;
  Put16(tiff, ifd0_entries);
  if (orientation != 0) Entry(tiff, 0x0112, 3, static_cast<std::uint32_t>(orientation));
  Put32(tiff, thumbnail.empty() ? 0 : ifd1);
  if (!thumbnail.empty()) {
    Put16(tiff, 2);
    Entry(tiff, 0x0201, 4, ifd1 + 2 + 24 + 4);
    Entry(tiff, 0x0202, 4, static_cast<std::uint32_t>(thumbnail.size()));
    Put32(tiff, 0);
    tiff.insert(tiff.end(), thumbnail.begin(), thumbnail.end());
  }
  const std::size_t length = 2 + 6 + tiff.size();
  if (length > 0xFFFF) throw std::runtime_error("thumbnail too large for an APP1 segment");
  const Bytes head = {0xFF,
                      0xD8,
                      0xFF,
                      0xE1,
                      static_cast<std::uint8_t>(length >> 8),
                      static_cast<std::uint8_t>(length & 0xFF),
                      'E',
                      'x',
                      'i',
                      'f',
                      0,
                      0};
  Bytes out;
  out.reserve(head.size() + tiff.size() + main.size());
  out.insert(out.end(), head.begin(), head.end());
  out.insert(out.end(), tiff.begin(), tiff.end());
  std::size_t rest = 2;
  if (main[3] == 0xE0) rest = SegmentEnd(main, 2);  // the JFIF segment goes
  out.insert(out.end(), main.begin() + static_cast<long>(rest), main.end());
  return out;
}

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
  while (i + 1 < jpeg.size() &&
         !(jpeg[i] == 0xFF && jpeg[i + 1] != 0 && (jpeg[i + 1] < 0xD0 || jpeg[i + 1] > 0xD7))) {
    ++i;
  }
  return i;
}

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

double RowStep(const enhance::Plane8& p, int y) {
  const std::size_t stride = static_cast<std::size_t>(p.width) * 3;
  double sum = 0.0;
  for (std::size_t i = 0; i < stride; i += 3) {
    sum += std::abs(Luma(p, stride * y + i) - Luma(p, stride * (y - 1) + i));
  }
  return sum / p.width;
}

double MeanY(const enhance::Plane8& p, int first, int end) {
  const std::size_t stride = static_cast<std::size_t>(p.width) * 3;
  double sum = 0.0;
  for (std::size_t i = stride * first; i < stride * end; i += 3) sum += Luma(p, i);
  return sum / (static_cast<double>(end - first) * p.width);
}

}  // namespace kz::salvage::testing
