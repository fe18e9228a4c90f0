#include "salvage/exif_orientation.h"

#include "enhance/tiff_reader.h"

namespace kz::salvage {
namespace {

constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kShort = 3;

}  // namespace

int ExifOrientation(std::span<const std::uint8_t> data) {
  std::span<const std::uint8_t> tiff;
  bool little = false;
  if (!enhance::ExifTiff(data, tiff, little)) return 1;
  const enhance::TiffReader r(tiff, little);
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
