// Test pictures made in memory: smooth scenes with detail, encoded by libjpeg directly, and the
// row-by-row ground truth of a damaged copy.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "enhance/jpeg_reader.h"
#include "enhance/simd_level.h"

namespace kz::enhance::testing {

using Bytes = std::vector<std::uint8_t>;

// A scene: blobs and waves drawn from seed, so that two seeds give two different pictures, with
// fine noise so that every row carries entropy-coded data. channels 1 or 3 (RGB).
Plane8 MakeScene(int width, int height, int channels, unsigned seed);

// A busy scene as photos have them at full size: many overlapping discs of every size and colour,
// with a little noise, so that each pixel row continues the one above it. channels 1 or 3.
Plane8 MakeClutter(int width, int height, int channels, unsigned seed);

// Discs, bars and a ramp drawn with 4x4 supersampling, in integer arithmetic only, so that the
// picture is the same on every build whatever its maths library.
Plane8 Shapes(int width, int height, int channels);

// FNV-1a of the bytes: short expected values for tests of exact output.
std::uint64_t Fnv1a(const std::vector<std::uint8_t>& bytes);

// The baseline, and the widest level this processor has where that is another: the levels a
// test of exact output runs at.
std::vector<SimdLevel> SimdLevels();

// The scene shrunk by an integer factor (box average), as a camera makes its thumbnail.
Plane8 Shrink(const Plane8& scene, int factor);

// Pads a picture with black bars above and below to the given height (letterboxing).
Plane8 Letterbox(const Plane8& picture, int height);

// The most energetic blocks 8-bit samples can make, by kind: 'c' a one-pixel checkerboard of
// black and white (all its energy in the highest frequency), 'w' flat white, 'b' flat black,
// 'n' noise at full contrast.
Plane8 Extreme(int width, int height, int channels, char kind);

struct JpegSpec {
  int quality = 85;
  bool progressive = false;
  bool subsample = true;  // 4:2:0 for colour
  bool cmyk = false;      // write the RGB picture's channels plus one as CMYK
  int restart_rows = 0;   // a restart marker every this many MCU rows
};

Bytes EncodeFixture(const Plane8& picture, const JpegSpec& spec);

// main with its JFIF segment replaced by an Exif APP1 segment: IFD0 holds the orientation (none
// when 0), IFD1 points at the thumbnail (none when empty), whose bytes follow.
Bytes WithExif(const Bytes& main, int orientation, const Bytes& thumbnail);

// The picture with one byte of its first scan's data, at share (0-1) of that data, replaced.
Bytes OverwriteScanByte(const Bytes& jpeg, double share, std::uint8_t value);

// The picture with a stretch of its first scan's data, from share on, replaced by as many bytes
// of donor's scan data (as a file carver that guessed one cluster wrong leaves it).
Bytes SpliceScanData(const Bytes& jpeg, double share, std::size_t length, const Bytes& donor);

// Offset of the first byte after the first SOS segment (where entropy-coded data starts).
std::size_t ScanDataStart(const Bytes& jpeg);

// The share of rows (percent, rounded up) from the first row of damaged whose decoded pixels
// differ from intact's by more than 2 levels; 100 when damaged does not decode.
int TrueDamagedShare(const Bytes& intact, const Bytes& damaged);

// Whether damaged's last row still differs from intact's by more than 2 levels: the damage lasts
// to the bottom rather than ending where the decoder got back in step.
bool DamageReachesBottom(const Bytes& intact, const Bytes& damaged);

Bytes ReadFile(const std::string& path);

// PSNR over every sample of two pictures of the same shape, peak 255.
double Psnr(const Plane8& a, const Plane8& b);

}  // namespace kz::enhance::testing
