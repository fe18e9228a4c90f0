#include "salvage/exif_orientation.h"

#include <cstring>

namespace kz::salvage {
namespace {

constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kShort = 3;

class TiffReader {
 public:
  TiffReader(std::span<const std::uint8_t> tiff, bool little) : tiff_(tiff), little_(little) {}

  bool Fits(std::size_t offset, std::size_t count) const {
    return offset <= tiff_.size() && count <= tiff_.size() - offset;
  }
  std::uint16_t U16(std::size_t at) const {
    const std::uint16_t a = tiff_[at], b = tiff_[at + 1];
    return little_ ? static_cast<std::uint16_t>(a | (b << 8))
                   : static_cast<std::uint16_t>((a << 8) | b);
  }
  std::uint32_t U32(std::size_t at) const {
    const std::uint32_t hi = U16(at), lo = U16(at + 2);
    return little_ ? (lo << 16) | hi : (hi << 16) | lo;
  }

 private:
  std::span<const std::uint8_t> tiff_;
  bool little_;
};

}  // namespace

int ExifOrientation(std::span<const std::uint8_t> data) {
  if (data.size() < 14 || std::memcmp(data.data(), "Exif\0\0", 6) != 0) return 1;
  const auto tiff = data.subspan(6);
  const bool little = tiff[0] == 'I' && tiff[1] == 'I';
  if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return 1;
  const TiffReader r(tiff, little);
  if (r.U16(2) != 42) return 1;
  const std::size_t ifd = r.U32(4);
  if (!r.Fits(ifd, 2)) return 1;
  const std::size_t entries = r.U16(ifd);
  for (std::size_t i = 0; i < entries; ++i) {
    const std::size_t entry = ifd + 2 + 12 * i;
    if (!r.Fits(entry, 12)) return 1;
    if (r.U16(entry) != kOrientationTag) continue;
    if (r.U16(entry + 2) != kShort || r.U32(entry + 4) != 1) return 1;
    const int value = r.U16(entry + 8);
    return value >= 1 && value <= 8 ? value : 1;
  }
  return 1;
}

}  // namespace kz::salvage
