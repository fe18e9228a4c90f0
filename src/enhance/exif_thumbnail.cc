#include "enhance/exif_thumbnail.h"

#include <cstring>

#include "enhance/tiff_reader.h"

namespace kz::enhance {
namespace {

constexpr std::uint16_t kThumbnailOffsetTag = 0x0201;
constexpr std::uint16_t kThumbnailLengthTag = 0x0202;
constexpr std::uint16_t kLong = 4;

// The value of a one-LONG tag in the IFD at ifd; false when it is absent or of another form.
bool LongTag(const TiffReader& r, std::size_t ifd, std::uint16_t tag, std::uint32_t& value) {
  const std::size_t entries = r.U16(ifd);
  for (std::size_t i = 0; i < entries; ++i) {
    const std::size_t entry = ifd + 2 + 12 * i;
    if (!r.Fits(entry, 12)) return false;
    if (r.U16(entry) != tag) continue;
    if (r.U16(entry + 2) != kLong || r.U32(entry + 4) != 1) return false;
    value = r.U32(entry + 8);
    return true;
  }
  return false;
}

std::span<const std::uint8_t> ThumbnailInExif(std::span<const std::uint8_t> app1) {
  std::span<const std::uint8_t> tiff;
  bool little = false;
  if (!ExifTiff(app1, tiff, little)) return {};
  const TiffReader r(tiff, little);
  const std::size_t ifd0 = r.U32(4);
  if (!r.Fits(ifd0, 2)) return {};
  const std::size_t next_at = ifd0 + 2 + 12 * std::size_t{r.U16(ifd0)};
  if (!r.Fits(next_at, 4)) return {};
  const std::size_t ifd1 = r.U32(next_at);
  if (ifd1 == 0 || !r.Fits(ifd1, 2)) return {};
  std::uint32_t offset = 0, length = 0;
  if (!LongTag(r, ifd1, kThumbnailOffsetTag, offset) ||
      !LongTag(r, ifd1, kThumbnailLengthTag, length) || length < 4 || !r.Fits(offset, length)) {
    return {};
  }
  const auto jpeg = tiff.subspan(offset, length);
  if (jpeg[0] != 0xFF || jpeg[1] != 0xD8) return {};
  return jpeg;
}

}  // namespace

bool ExifTiff(std::span<const std::uint8_t> data, std::span<const std::uint8_t>& tiff,
              bool& little) {
  if (data.size() < 14 || std::memcmp(data.data(), "Exif\0\0", 6) != 0) return false;
  tiff = data.subspan(6);
  little = tiff[0] == 'I' && tiff[1] == 'I';
  if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return false;
  return TiffReader(tiff, little).U16(2) == 42;
}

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
    if (length < 2 || length > data.size() - pos - 2) return {};
    if (code == 0xE1) {
      const auto found = ThumbnailInExif(data.subspan(pos + 4, length - 2));
      if (!found.empty()) return found;
    }
    pos += 2 + length;
  }
  return {};
}

}  // namespace kz::enhance
