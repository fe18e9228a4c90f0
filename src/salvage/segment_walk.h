// The marker structure of a JPEG stream held in memory: its application segments, and where a
// whole stream (SOI to EOI, through every scan) ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kz::salvage {

struct Segment {
  std::uint8_t marker = 0;
  std::size_t data = 0;    // offset of the bytes after the length field
  std::size_t length = 0;  // those bytes
};

struct StreamLayout {
  bool frame = false;          // a start-of-frame segment was read
  std::vector<Segment> app;    // APP0 to APP15 before the first scan, in file order
  std::size_t first_scan = 0;  // offset of the first entropy-coded byte; 0 when none was reached
  std::optional<std::size_t> end;  // offset just past EOI, when the whole stream lies in the bytes
  std::size_t walked = 0;          // bytes the walk went through before it ended or stopped
};

// Walks the stream whose SOI is at bytes[0]: header segments, then scan data and the segments
// between scans until EOI. Stops at the first byte that breaks the marker structure; never reads
// outside bytes.
StreamLayout WalkStream(std::span<const std::uint8_t> bytes);

// Whether code opens a segment that may follow SOI in a stream's header.
bool IsHeaderMarker(std::uint8_t code);

}  // namespace kz::salvage
