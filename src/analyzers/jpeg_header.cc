// Positions are offsets from the candidate's first byte; every bound compares them with
// remaining. The byte at a segment's position is taken to be FF without looking; its marker code
// follows it, then the big-endian length that counts itself and the data, not the marker.
#include "analyzers/jpeg_header.h"

#include <cstring>

namespace kz {
namespace {

constexpr int kSegmentLimit = 60;
constexpr std::uint8_t kFill = 0xFF;
constexpr std::uint8_t kSos = 0xDA;

std::int64_t BigEndian16(const std::uint8_t* p) {
  return (p[0] << 8) | p[1];
}

char AsciiLower(std::uint8_t c) {
  return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

// Sets up the walk at position 2; false when the byte there is no marker.
bool StartWalk(const std::uint8_t* c, std::int64_t remaining, JpegHeaderInfo& info) {
  info.headerLength = 2;
  return remaining > 2 && c[2] == 0xFF;
}

void TakeFrameSize(const std::uint8_t* c, std::int64_t pos, JpegHeaderInfo& info) {
  info.height = static_cast<std::uint32_t>(BigEndian16(c + pos + 5));
  info.width = static_cast<std::uint32_t>(BigEndian16(c + pos + 7));
}

bool IsStartOfFrame(std::uint8_t code) {
  // C4 (DHT), C8 (JPG) and CC (DAC) share the range but start no frame.
  return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
}

// The JFIF and Exif walkers share their shape and differ in the rules below.
struct ApplicationWalkRules {
  bool readsProgressiveFrame;  // C2 as well as C0, while no size has been taken
  bool checksSosFits;
  std::int64_t roomAfterAdvance;
};

void WalkApplicationSegments(const std::uint8_t* c, std::int64_t remaining,
                             const ApplicationWalkRules& rules, JpegHeaderInfo& info) {
  if (!StartWalk(c, remaining, info)) return;
  std::int64_t pos = 2;
  bool frameSeen = false;
  for (int segment = 0; segment < kSegmentLimit; ++segment) {
    if (!(pos + 4 < remaining)) return;
    const std::uint8_t code = c[pos + 1];
    const std::int64_t length = code == kFill ? 0 : BigEndian16(c + pos + 2);
    const bool frame = code == 0xC0 || (rules.readsProgressiveFrame && code == 0xC2 &&
                                        info.width * info.height == 0);
    if (frame) {
      if (pos + 10 > remaining || c[pos + 4] != 8) return;
      TakeFrameSize(c, pos, info);
      frameSeen = true;
    } else if (code == kSos) {
      if (!frameSeen) return;
      if (rules.checksSosFits && pos + 10 > remaining) return;
      info.headerLength = pos + length + 2;
      return;
    }
    pos += length + 2;
    info.headerLength = pos;
    if (pos + rules.roomAfterAdvance > remaining) return;
  }
}

}  // namespace

bool IdentifierIs(const std::uint8_t* p, const char (&identifier)[5]) {
  for (int i = 0; i < 4; ++i) {
    if (AsciiLower(p[i]) != AsciiLower(static_cast<std::uint8_t>(identifier[i]))) return false;
  }
  return true;
}

JpegHeaderInfo ParseJpegHeader(const std::uint8_t* candidate, std::int64_t remaining) {
  JpegHeaderInfo info;
  if (candidate == nullptr || remaining < 100) return info;
  if (IdentifierIs(candidate + 6, "JFIF")) {
    WalkJfifSegments(candidate, remaining, info);
  } else if (IdentifierIs(candidate + 6, "Exif")) {
    WalkExifSegments(candidate, remaining, info);
  } else {
    WalkSegments(candidate, remaining, info);
  }
  return info;
}

void WalkJfifSegments(const std::uint8_t* c, std::int64_t remaining, JpegHeaderInfo& info) {
  // The identifier must be exact here; "jfif" leaves headerLength 0.
  if (remaining < 10 || std::memcmp(c + 6, "JFIF", 4) != 0) {
    info.headerLength = 0;
    return;
  }
  WalkApplicationSegments(c, remaining, {true, true, 2}, info);
}

void WalkExifSegments(const std::uint8_t* c, std::int64_t remaining, JpegHeaderInfo& info) {
  if (remaining < 100 || !IdentifierIs(c + 6, "Exif")) {
    info.headerLength = 0;
    return;
  }
  WalkApplicationSegments(c, remaining, {false, false, 4}, info);
}

void WalkSegments(const std::uint8_t* c, std::int64_t remaining, JpegHeaderInfo& info) {
  if (!StartWalk(c, remaining, info)) return;
  std::int64_t pos = 2;
  bool frameSeen = false;
  while (pos < remaining) {
    // The marker code itself must lie within the data too.
    if (pos + 1 >= remaining) return;
    const std::uint8_t code = c[pos + 1];
    std::int64_t length = 0;
    if (code != kFill) {
      if (pos + 4 > remaining) return;
      length = BigEndian16(c + pos + 2);
      if (IsStartOfFrame(code)) {
        if (pos + 10 > remaining) return;
        // A frame of another precision, or without three components, counts as not seen; the
        // walk goes on to the next one.
        if (c[pos + 4] == 8) {
          TakeFrameSize(c, pos, info);
          if (c[pos + 9] == 3) frameSeen = true;
        }
      } else if (code == kSos && frameSeen) {
        if (pos + 10 > remaining) return;
        if (c[pos + 4] == 3) {
          info.headerLength = pos + length + 2;
          return;
        }
      }
    }
    pos += length + 2;
    info.headerLength = pos;
    if (pos + 4 > remaining) return;
  }
}

}  // namespace kz
