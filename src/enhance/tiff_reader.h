// Bounds-checked reads of a TIFF structure (an Exif segment's body) in its own byte order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace kz::enhance {

class TiffReader {
 public:
  TiffReader(std::span<const std::uint8_t> tiff, bool little) : tiff_(tiff), little_(little) {}

  bool Fits(std::size_t offset, std::size_t count) const {
    return offset <= tiff_.size() && count <= tiff_.size() - offset;
  }
  // Both read within Fits(at, 2) and Fits(at, 4) only.
  std::uint16_t U16(std::size_t at) const {
    const std::uint16_t a = tiff_[at], b = tiff_[at + 1];
    return little_ ? static_cast<std::uint16_t>(a | (b << 8))
                   : static_cast<std::uint16_t>((a << 8) | b);
  }
  std::uint32_t U32(std::size_t at) const {
    const std::uint32_t hi = U16(at), lo = U16(at + 2);
    return little_ ? (lo << 16) | hi : (hi << 16) | lo;
  }
  // Where the value of tag lies in the IFD at ifd, when the IFD holds it as one value of type
  // (3 SHORT, 4 LONG): the entry's value field, which holds it; nullopt when the tag is absent,
  // of another form, or the IFD runs past the data.
  std::optional<std::size_t> OneValue(std::size_t ifd, std::uint16_t tag, std::uint16_t type) const;

 private:
  std::span<const std::uint8_t> tiff_;
  bool little_;
};

// The TIFF body of APP1 data that begins "Exif\0\0" with a valid header, and its byte order;
// false when it is none.
bool ExifTiff(std::span<const std::uint8_t> app1_data, std::span<const std::uint8_t>& tiff,
              bool& little);

}  // namespace kz::enhance
