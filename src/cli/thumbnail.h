// Small pictures for the HTML report: a JPEG as a decoder shows it, scaled down and encoded
// again; the report embeds them so that the page needs no other file.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kz::cli {

// The picture as the library decodes it, damage and all (rows after a fatal error gray), at
// most maxSide pixels on its longer side, as a JPEG; empty when not even the header decodes.
std::vector<std::uint8_t> JpegThumbnail(std::span<const std::uint8_t> jpeg, int maxSide);

}  // namespace kz::cli
