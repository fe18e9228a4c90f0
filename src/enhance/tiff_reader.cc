/*
 * Locates the TIFF body in Exif data and single-value entries in its directories, handing back
 * offsets for the caller to read.
 */
#include "enhance/tiff_reader.h"

#include <cstring>

namespace kz::enhance {

std::optional<std::size_t> TiffReader::OneValue(std::size_t ifd, std::uint16_t tag,
                                                std::uint16_t type) const {
  if (!Fits(ifd, 2)) return std::nullopt;
  const std::size_t entries = U16(ifd);
  for (std::size_t i = 0; i < entries; ++i) {
    // Entries of 12 bytes follow a 2-byte count: with ifd at 8, entry 1 starts at 22 and its value
    // field at 30.
    const std::size_t entry = ifd + 2 + 12 * i;
    if (!Fits(entry, 12)) return std::nullopt;
    if (U16(entry) != tag) continue;
    if (U16(entry + 2) != type || U32(entry + 4) != 1) return std::nullopt;
    return entry + 8;
  }
  return std::nullopt;
}

bool ExifTiff(std::span<const std::uint8_t> data, std::span<const std::uint8_t>& tiff,
              bool& little) {
  // The 6-byte prefix plus the 8-byte TIFF header make 14, which keeps the header reads below in
  // bounds.
  if (data.size() < 14 || std::memcmp(data.data(), "Exif\0\0", 6) != 0) return false;
  tiff = data.subspan(6);
  little = tiff[0] == 'I' && tiff[1] == 'I';
  if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return false;
  return TiffReader(tiff, little).U16(2) == 42;
}

}  // namespace kz::enhance
