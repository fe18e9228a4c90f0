// The segment walk over the header of an embedded JPEG stream: where its scan data begins and
// what frame size it declares.
#pragma once

#include <cstdint>

namespace kz {

struct JpegHeaderInfo {
  std::int64_t offset = 0;        // of the candidate's FF D8 in the searched data
  std::int64_t length = 0;        // SOI through EOI, both included
  std::int64_t headerLength = 0;  // where the walk stopped; the scan data after a whole header
  std::uint32_t width = 0;        // 0 when no frame header was read
  std::uint32_t height = 0;
};

// Walks the candidate's header with the walker its identifier at bytes 6 to 9 calls for.
// remaining: bytes from the candidate's start to the end of the searched data. offset and length
// of the result are 0.
JpegHeaderInfo ParseJpegHeader(const std::uint8_t* candidate, std::int64_t remaining);

// The three walkers fill headerLength, width and height of info. None reads at or beyond
// remaining.
void WalkJfifSegments(const std::uint8_t* candidate, std::int64_t remaining, JpegHeaderInfo& info);
void WalkExifSegments(const std::uint8_t* candidate, std::int64_t remaining, JpegHeaderInfo& info);
void WalkSegments(const std::uint8_t* candidate, std::int64_t remaining, JpegHeaderInfo& info);

// Whether the four bytes at p read the identifier, ASCII letters compared without case.
bool IdentifierIs(const std::uint8_t* p, const char (&identifier)[5]);

}  // namespace kz
