// Segments carry a big-endian length that counts itself; fill bytes (FF) may precede a marker.
// Inside scan data FF 00 is a stuffed byte and FF D0 to FF D7 are restart markers; any other
// marker ends the scan.
#include "salvage/segment_walk.h"

namespace kz::salvage {
namespace {

constexpr std::uint8_t kSoi = 0xD8;
constexpr std::uint8_t kEoi = 0xD9;
constexpr std::uint8_t kSos = 0xDA;
// Real streams hold a few dozen segments; a bound keeps a hostile one from taking long.
constexpr int kMaxSegments = 4096;

bool IsFrame(std::uint8_t code) {
  return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
}

bool IsRestart(std::uint8_t code) {
  return code >= 0xD0 && code <= 0xD7;
}

// The offset of the marker code after fill bytes at pos, or nullopt when pos holds no marker.
std::optional<std::size_t> MarkerAt(std::span<const std::uint8_t> b, std::size_t pos) {
  if (pos >= b.size() || b[pos] != 0xFF) return std::nullopt;
  while (pos < b.size() && b[pos] == 0xFF) ++pos;
  if (pos >= b.size()) return std::nullopt;
  return pos;
}

// The offset of the marker that ends the scan data starting at pos (its FF byte).
std::optional<std::size_t> ScanEnd(std::span<const std::uint8_t> b, std::size_t pos) {
  for (; pos + 1 < b.size(); ++pos) {
    if (b[pos] != 0xFF) continue;
    const std::uint8_t next = b[pos + 1];
    if (next == 0x00 || next == 0xFF || IsRestart(next)) continue;
    return pos;
  }
  return std::nullopt;
}

}  // namespace

bool IsHeaderMarker(std::uint8_t code) {
  return (code >= 0xE0 && code <= 0xEF) || IsFrame(code) || code == 0xC4 || code == 0xCC ||
         code == 0xDB || code == 0xDD || code == 0xFE;
}

namespace {

// The walk itself; returns the offset where it ended or stopped.
std::size_t Walk(std::span<const std::uint8_t> b, StreamLayout& layout) {
  std::size_t pos = 2;
  if (b.size() < 4 || b[0] != 0xFF || b[1] != kSoi) return 0;
  bool in_header = true;  // before the first scan only header markers are allowed
  for (int segments = 0; segments < kMaxSegments; ++segments) {
    const auto code_at = MarkerAt(b, pos);
    if (!code_at) return pos;
    const std::uint8_t code = b[*code_at];
    if (code == kEoi) {
      if (layout.first_scan != 0) layout.end = *code_at + 1;
      return *code_at + 1;
    }
    if (code != kSos && !IsHeaderMarker(code)) return pos;
    if (code == kSos && !layout.frame) return pos;
    if (*code_at + 2 >= b.size()) return pos;
    const std::size_t length = (std::size_t{b[*code_at + 1]} << 8) | b[*code_at + 2];
    const std::size_t data = *code_at + 3;
    if (length < 2 || data + (length - 2) > b.size()) return pos;
    if (IsFrame(code)) {
      if (!in_header) return pos;  // a frame after a scan belongs to no picture we decode
      layout.frame = true;
    }
    if (in_header && code >= 0xE0 && code <= 0xEF) layout.app.push_back({code, data, length - 2});
    pos = data + (length - 2);
    if (code == kSos) {
      if (in_header) layout.first_scan = pos;
      in_header = false;
      const auto end = ScanEnd(b, pos);
      if (!end) return b.size();
      pos = *end;
    }
  }
  return pos;
}

}  // namespace

StreamLayout WalkStream(std::span<const std::uint8_t> b) {
  StreamLayout layout;
  layout.walked = Walk(b, layout);
  return layout;
}

}  // namespace kz::salvage
