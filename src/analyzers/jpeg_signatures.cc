/*
 * Finds where a JPEG stream starts and ends by letting memchr jump from one FF byte to the next
 * and testing the bytes behind it.
 */
#include "analyzers/jpeg_signatures.h"

#include <cstring>

namespace kz {

std::optional<SignatureMatch> FindStartSignature(const std::uint8_t* start, std::int64_t count) {
  if (start == nullptr || count < 4) return std::nullopt;
  // Every signature begins FF D8 FF, so memchr for FF does the skipping; the fourth byte picks.
  const std::uint8_t* p = start;
  // With count 10 this is index 6, so a hit there still reads p[3] at index 9, inside the range.
  const std::uint8_t* const last = start + count - 4;  // last position where 4 bytes fit
  while (p <= last) {
    p = static_cast<const std::uint8_t*>(
        std::memchr(p, 0xFF, static_cast<std::size_t>(last - p + 1)));
    if (p == nullptr) return std::nullopt;
    if (p[1] == 0xD8 && p[2] == 0xFF) {
      for (const JpegSignature& signature : StartSignatures) {
        if (p[3] == signature.bytes[3]) return SignatureMatch{p - start, signature.length};
      }
    }
    // One byte, not the signature's length: in FF FF D8 FF E0 the match begins at the second FF.
    ++p;
  }
  return std::nullopt;
}

std::optional<std::int64_t> FindEndOfImage(const std::uint8_t* start, std::int64_t count) {
  if (start == nullptr || count < 2) return std::nullopt;
  const std::uint8_t* p = start;
  const std::uint8_t* const last = start + count - 2;
  while (p <= last) {
    p = static_cast<const std::uint8_t*>(
        std::memchr(p, 0xFF, static_cast<std::size_t>(last - p + 1)));
    if (p == nullptr) return std::nullopt;
    if (p[1] == 0xD9) return p - start;
    ++p;
  }
  return std::nullopt;
}

}  // namespace kz
