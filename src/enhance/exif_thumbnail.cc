/*
 * Walks a JPEG's marker segments up to the first scan and follows the TIFF directories inside each
 * APP1 segment to an embedded JPEG, returned as a view into the caller's bytes, not a copy.
 */
#include "enhance/exif_thumbnail.h"

#include "enhance/tiff_reader.h"

namespace kz::enhance {
namespace {

constexpr std::uint16_t kThumbnailOffsetTag = 0x0201;
constexpr std::uint16_t kThumbnailLengthTag = 0x0202;
constexpr std::uint16_t kLong = 4;

std::span<const std::uint8_t> ThumbnailInExif(std::span<const std::uint8_t> app1) {
  std::span<const std::uint8_t> tiff;
  bool little = false;
  if (!ExifTiff(app1, tiff, little)) return {};
  const TiffReader r(tiff, little);
  const std::size_t ifd0 = r.U32(4);
  if (!r.Fits(ifd0, 2)) return {};
  // The link to the next directory follows the 2-byte count and the 12-byte entries: with ifd0 at
  // 8 and 11 entries, it is at 8 + 2 + 132 = 142.
  const std::size_t next_at = ifd0 + 2 + 12 * std::size_t{r.U16(ifd0)};
  if (!r.Fits(next_at, 4)) return {};
  const std::size_t ifd1 = r.U32(next_at);
  if (ifd1 == 0) return {};
  const auto offset_at = r.OneValue(ifd1, kThumbnailOffsetTag, kLong);
  const auto length_at = r.OneValue(ifd1, kThumbnailLengthTag, kLong);
  if (!offset_at || !length_at) return {};
  const std::uint32_t offset = r.U32(*offset_at), length = r.U32(*length_at);
  // The minimum length keeps the SOI test below within the span.
  if (length < 4 || !r.Fits(offset, length)) return {};
  const auto jpeg = tiff.subspan(offset, length);
  if (jpeg[0] != 0xFF || jpeg[1] != 0xD8) return {};
  return jpeg;
}

}  // namespace

std::span<const std::uint8_t> FindExifThumbnail(std::span<const std::uint8_t> data) {
  if (data.size() < 4 || data[0] != 0xFF || data[1] != 0xD8) return {};
  std::size_t pos = 2;
  while (pos + 4 <= data.size() && data[pos] == 0xFF) {
    const std::uint8_t code = data[pos + 1];
    if (code == 0xFF) {  // fill byte before a marker
      ++pos;
      continue;
    }
    if (code == 0xDA || code == 0xD9) return {};  // the scan, or the end: no Exif before it
    const std::size_t length = (std::size_t{data[pos + 2]} << 8) | data[pos + 3];
    // The loop condition leaves at least 4 bytes from pos, so the subtraction cannot wrap. The
    // length counts its own two bytes, hence the minimum of 2.
    if (length < 2 || length > data.size() - pos - 2) return {};
    if (code == 0xE1) {
      const auto found = ThumbnailInExif(data.subspan(pos + 4, length - 2));
      // An APP1 segment without a usable thumbnail does not end the search.
      if (!found.empty()) return found;
    }
    pos += 2 + length;
  }
  return {};
}

}  // namespace kz::enhance
