// Camera-like damaged photos made in memory: a main picture with an Exif segment (orientation and
// an embedded thumbnail), cut inside its scan data; and how far a decode of one matches another.
#pragma once

#include <cstdint>
#include <vector>

#include "../enhance/fixtures.h"
#include "enhance/jpeg_reader.h"

namespace kz::salvage::testing {

using Bytes = std::vector<std::uint8_t>;

using enhance::testing::WithExif;

// The first offset of the entropy-coded data of the scan-th scan (from 0), and where it ends (the
// next marker's FF).
std::size_t ScanStart(const Bytes& jpeg, int scan);
std::size_t ScanEnd(const Bytes& jpeg, int scan);

// jpeg with its frame header moved to follow SOI directly, as some cameras write thumbnails.
Bytes FrameFirst(const Bytes& jpeg);

// Decoded as 8-bit RGB (empty on failure).
enhance::Plane8 DecodeRgb(const Bytes& jpeg);

// PSNR of the luma of a against b over rows [first, end); both RGB of one size.
double PsnrY(const enhance::Plane8& a, const enhance::Plane8& b, int first, int end);

// Mean absolute luma difference between row y and row y - 1.
double RowStep(const enhance::Plane8& p, int y);

// Mean luma over rows [first, end).
double MeanY(const enhance::Plane8& p, int first, int end);

}  // namespace kz::salvage::testing
