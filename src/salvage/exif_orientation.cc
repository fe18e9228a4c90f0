/*
 * Locates the TIFF block in Exif data, reads one tag from its first directory, and turns every
 * failure into 1, the unturned orientation.
 */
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
  // The TIFF header keeps the first directory's offset at byte 4.
  const auto at = r.OneValue(r.U32(4), kOrientationTag, kShort);
  if (!at) return 1;
  const int value = r.U16(*at);
  // A stored 0 or 9 also gives 1.
  return value >= 1 && value <= 8 ? value : 1;
}

}  // namespace kz::salvage
