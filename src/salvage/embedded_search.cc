#include "salvage/embedded_search.h"

#include <cstring>

#include "salvage/segment_walk.h"

namespace kz::salvage {
namespace {

// Decoding is the costly step; a file with more well-formed streams than this is not a camera's.
constexpr int kMaxDecodes = 64;
// Walks cost what they step over; a file crafted so that many candidates' walks cross most of it
// stops the search once this many times its size has been walked.
constexpr std::size_t kWalkBudgetPerByte = 16;

}  // namespace

std::optional<EmbeddedPicture> FindBestEmbedded(std::span<const std::uint8_t> bytes,
                                                J_COLOR_SPACE space, std::uint64_t max_pixels) {
  std::optional<EmbeddedPicture> best;
  std::uint64_t best_pixels = 0;
  int decodes = 0;
  std::size_t budget = kWalkBudgetPerByte * bytes.size();
  // The picture's own SOI at offset 0 is no embedded one.
  for (std::size_t pos = 1; pos + 4 <= bytes.size() && decodes < kMaxDecodes; ++pos) {
    const void* hit = std::memchr(bytes.data() + pos, 0xFF, bytes.size() - 3 - pos);
    if (hit == nullptr) break;
    pos = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - bytes.data());
    if (bytes[pos + 1] != 0xD8 || bytes[pos + 2] != 0xFF || !IsHeaderMarker(bytes[pos + 3])) {
      continue;
    }
    const auto stream = bytes.subspan(pos);
    const StreamLayout layout = WalkStream(stream);
    if (layout.walked >= budget) break;
    budget -= layout.walked;
    if (!layout.end) continue;
    const auto* data = stream.data();
    const std::size_t length = *layout.end;
    const enhance::DecodeResult header =
        enhance::DecodeJpeg(data, length, {.header_only = true, .max_pixels = max_pixels});
    if (!header.header_ok) continue;
    const std::uint64_t pixels = std::uint64_t{1} * header.width * header.height;
    if (pixels <= best_pixels) continue;
    ++decodes;
    enhance::DecodeResult full = enhance::DecodeJpeg(
        data, length, {.out_space = space, .want_pixels = true, .max_pixels = max_pixels});
    // The repair's rule: a candidate counts only when not a single warning arose.
    if (!full.decoded || full.warnings != 0 || full.clean_rows != full.height ||
        full.image.height != full.height) {
      continue;
    }
    best = EmbeddedPicture{pos, length, std::move(full.image)};
    best_pixels = pixels;
  }
  return best;
}

}  // namespace kz::salvage
