/*
 * Builds the pictures, JPEG files and damage measurements that the enhancement tests share.
 * Generators fill a Plane8 from a seed or a fixed formula, and EncodeFixture turns it into JPEG
 * bytes. Other helpers then edit those bytes: they find the first scan by walking the segments,
 * overwrite or splice its data, or put an Exif segment in front. The damage measurements decode an
 * intact and a damaged copy and compare them row by row. No state is kept between calls, so equal
 * arguments give equal results within one build.
 */
#include "fixtures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "jpeg_encode.h"

namespace kz::enhance::testing {

// Paints one disc per 40 pixels over a background of 120, later discs covering earlier ones; 160 x
// 120 gets 480 discs. Radii run from 2 to 19 and levels from 28 to 227.
Plane8 MakeClutter(int width, int height, int channels, unsigned seed) {
  std::mt19937 rng(seed);
  const std::size_t size = static_cast<std::size_t>(width) * height * channels;
  Plane8 p{width, height, channels, std::vector<std::uint8_t>(size)};
  std::vector<int> level(size, 120);
  for (int i = 0; i < width * height / 40; ++i) {
    const int cx = static_cast<int>(rng() % width), cy = static_cast<int>(rng() % height);
    const int r = 2 + static_cast<int>(rng() % 18);
    int v[3];
    // Three levels are drawn even for a grey picture, so one seed places the same discs whatever
    // the channel count.
    for (int& c : v) c = static_cast<int>(rng() % 200) + 28;
    for (int y = std::max(0, cy - r); y < std::min(height, cy + r + 1); ++y) {
      for (int x = std::max(0, cx - r); x < std::min(width, cx + r + 1); ++x) {
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) > r * r) continue;
        for (int c = 0; c < channels; ++c) {
          level[(static_cast<std::size_t>(y) * width + x) * channels + c] = v[c];
        }
      }
    }
  }
  for (std::size_t i = 0; i < size; ++i) {
    p.pixels[i] =
        static_cast<std::uint8_t>(std::clamp(level[i] + static_cast<int>(rng() % 7) - 3, 0, 255));
  }
  return p;
}

// Adds six Gaussian blobs, a sine wave and noise to a mid-grey of 128. The standard distributions
// and the floating-point maths may give other values with another library, so exact hashes belong
// with Shapes.
Plane8 MakeScene(int width, int height, int channels, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  struct Blob {
    double x, y, r, v[3];
  };
  std::vector<Blob> blobs(6);
  for (Blob& b : blobs) {
    // Braced initialisers are evaluated left to right, which fixes the order of the random draws.
    // The radius is 0.1 to 0.4 of the width, and each channel is pushed up or down by at most 100.
    b = {unit(rng) * width,
         unit(rng) * height,
         (0.1 + 0.3 * unit(rng)) * width,
         {unit(rng) * 200 - 100, unit(rng) * 200 - 100, unit(rng) * 200 - 100}};
  }
  const double fx = 2 + 10 * unit(rng), fy = 2 + 10 * unit(rng), phase = 6.28 * unit(rng);
  Plane8 p{width, height, channels,
           std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * channels)};
  std::uniform_int_distribution<int> noise(-6, 6);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < channels; ++c) {
        double v = 128 + 30 * std::sin(fx * x / width * 6.28 + fy * y / height * 3.14 + phase + c);
        for (const Blob& b : blobs) {
          // Squared distance in units of the radius: at one radius from the centre the blob still
          // has exp(-1), about 37%, of its strength.
          const double d2 = ((x - b.x) * (x - b.x) + (y - b.y) * (y - b.y)) / (b.r * b.r);
          v += b.v[c] * std::exp(-d2);
        }
        v += noise(rng);
        p.pixels[(static_cast<std::size_t>(y) * width + x) * channels + c] =
            static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
      }
    }
  }
  return p;
}

Plane8 Shapes(int width, int height, int channels) {
  Plane8 p{width, height, channels,
           std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * channels)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < channels; ++c) {
        int sum = 0;
        for (int sy = 0; sy < 4; ++sy) {
          for (int sx = 0; sx < 4; ++sx) {
            const long fx = 4L * x + sx, fy = 4L * y + sy;  // quarter pixels
            // The modulo applies to the quotient, so the ramp runs from 60 to 99 and starts again.
            // For fx = 400, fy = 0 and c = 0, 2800 / 64 is 43, which gives 63.
            int v = 60 + static_cast<int>((fx * 7 + fy * 3) / (4 * 16)) % 40 + 20 * c;
            const long dx = fx - 4L * width / 3, dy = fy - 4L * height / 2;
            // A disc of radius width / 5, since 16 * width² / 25 is (4 * width / 5)² in quarter
            // pixels. The shapes below overwrite it where they overlap.
            if (dx * dx + dy * dy < 16L * width * width / 25) v = 200 - 30 * c;
            if ((fx + 2 * fy) / 40 % 5 == 0) v = 30;
            // The 4000 keeps the dividend positive for heights up to 1000, because C++ division
            // rounds negative values toward zero and would distort the bars.
            if ((3 * fx - fy + 4000) / 48 % 6 == 3) v = 240;
            sum += v;
          }
        }
        // Adding 8 rounds the mean of 16 samples to nearest: a sum of 1000 gives 63, not 62.
        p.pixels[(static_cast<std::size_t>(y) * width + x) * channels + c] =
            static_cast<std::uint8_t>((sum + 8) / 16);
      }
    }
  }
  return p;
}

// The xor comes before the multiplication, and the product wraps modulo 2^64. An empty input
// returns the starting value.
std::uint64_t Fnv1a(const std::vector<std::uint8_t>& bytes) {
  std::uint64_t h = 0xcbf29ce484222325u;
  for (const std::uint8_t b : bytes) h = (h ^ b) * 0x100000001b3u;
  return h;
}

std::vector<SimdLevel> SimdLevels() {
  std::vector<SimdLevel> levels{SimdLevel::kBaseline};
  if (BestSimdLevel() != SimdLevel::kBaseline) levels.push_back(BestSimdLevel());
  return levels;
}

// Rows and columns that don't fill a whole box are dropped: a width of 77 halves to 38. The mean
// is truncated, so a sum of 1019 over four pixels gives 254.
Plane8 Shrink(const Plane8& scene, int factor) {
  Plane8 out{scene.width / factor, scene.height / factor, scene.channels, {}};
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * out.channels);
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      for (int c = 0; c < out.channels; ++c) {
        int sum = 0;
        for (int dy = 0; dy < factor; ++dy) {
          for (int dx = 0; dx < factor; ++dx) {
            sum += scene.pixels[((static_cast<std::size_t>(y) * factor + dy) * scene.width +
                                 x * factor + dx) *
                                    scene.channels +
                                c];
          }
        }
        out.pixels[(static_cast<std::size_t>(y) * out.width + x) * out.channels + c] =
            static_cast<std::uint8_t>(sum / (factor * factor));
      }
    }
  }
  return out;
}

// The height must be at least the picture's own, or the copy would run outside the buffer. An odd
// surplus puts the extra row below: 100 rows padded to 105 get 2 above and 3 below.
Plane8 Letterbox(const Plane8& picture, int height) {
  Plane8 out{picture.width, height, picture.channels, {}};
  const std::size_t stride = static_cast<std::size_t>(picture.width) * picture.channels;
  out.pixels.assign(stride * height, 0);
  const int top = (height - picture.height) / 2;
  std::copy(picture.pixels.begin(), picture.pixels.end(), out.pixels.begin() + stride * top);
  return out;
}

Plane8 Extreme(int width, int height, int channels, char kind) {
  Plane8 p{width, height, channels,
           std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * channels)};
  std::uint32_t state = 12345;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < channels; ++c) {
        // The generator starts from a constant and steps once per sample, so the noise is the same
        // on each run.
        state = state * 1664525u + 1013904223u;
        std::uint8_t v = 0;
        // Counting c in the parity puts neighbouring channels in opposite phase.
        if (kind == 'c') v = ((x + y + c) % 2) != 0 ? 255 : 0;
        if (kind == 'w') v = 255;
        // Takes the top byte because the low bits of such a generator repeat after short periods.
        if (kind == 'n') v = (state >> 24) > 127 ? 255 : 0;
        p.pixels[(static_cast<std::size_t>(y) * width + x) * channels + c] = v;
      }
    }
  }
  return p;
}

Bytes EncodeFixture(const Plane8& picture, const JpegSpec& spec) {
  std::vector<std::uint8_t> pixels = picture.pixels;
  int channels = picture.channels;
  if (spec.cmyk) {
    pixels.clear();
    // Expects three channels per pixel, as it reads i + 1 and i + 2; the fourth channel is a
    // constant 200.
    for (std::size_t i = 0; i < picture.pixels.size(); i += 3) {
      pixels.insert(pixels.end(),
                    {picture.pixels[i], picture.pixels[i + 1], picture.pixels[i + 2], 200});
    }
    channels = 4;
  }
  kz::test::JpegEncodeOptions options;
  options.quality = spec.quality;
  options.progressive = spec.progressive;
  options.subsample = spec.subsample;
  options.restart_rows = spec.restart_rows;
  return kz::test::EncodeJpegPixels(pixels.data(), picture.width, picture.height, channels,
                                    options);
}

// Hops from segment to segment after the two-byte SOI. Returns the full size when no SOS turns up
// or the chain of markers breaks.
std::size_t ScanDataStart(const Bytes& jpeg) {
  std::size_t i = 2;
  while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF) {
    const std::size_t length = (jpeg[i + 2] << 8) | jpeg[i + 3];
    if (jpeg[i + 1] == 0xDA) return i + 2 + length;
    // The stored length counts its own two bytes but not the marker: a segment at 2 with length 16
    // is followed by one at 20.
    i += 2 + length;
  }
  return jpeg.size();
}

namespace {

// Low byte first, to match the "II" byte order that WithExif declares.
void Put16(Bytes& b, int v) {
  b.push_back(static_cast<std::uint8_t>(v & 0xFF));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}

void Put32(Bytes& b, std::uint32_t v) {
  Put16(b, static_cast<int>(v & 0xFFFF));
  Put16(b, static_cast<int>(v >> 16));
}

// Writes one 12-byte IFD entry with a count of 1. The offsets in WithExif depend on that size.
void Entry(Bytes& b, int tag, int type, std::uint32_t value) {
  Put16(b, tag);
  Put16(b, type);
  Put32(b, 1);
  Put32(b, value);  // a SHORT sits in the low half, little-endian
}

// The end of the first scan's entropy-coded data: its first marker other than a restart marker.
std::size_t ScanDataEnd(const Bytes& jpeg, std::size_t start) {
  for (std::size_t i = start; i + 1 < jpeg.size(); ++i) {
    // FF 00 is a stuffed data byte, not a marker, so it is passed over as well.
    if (jpeg[i] == 0xFF && jpeg[i + 1] != 0 && (jpeg[i + 1] < 0xD0 || jpeg[i + 1] > 0xD7)) {
      return i;
    }
  }
  return jpeg.size();
}

}  // namespace

Bytes OverwriteScanByte(const Bytes& jpeg, double share, std::uint8_t value) {
  const std::size_t start = ScanDataStart(jpeg);
  Bytes out = jpeg;
  // With data from 600 to 1600, a share of 0.5 hits byte 1100. The share must stay below 1, since
  // 1 would land just past the data.
  out[start + static_cast<std::size_t>((ScanDataEnd(jpeg, start) - start) * share)] = value;
  return out;
}

Bytes SpliceScanData(const Bytes& jpeg, double share, std::size_t length, const Bytes& donor) {
  const std::size_t start = ScanDataStart(jpeg);
  const std::size_t at =
      start + static_cast<std::size_t>((ScanDataEnd(jpeg, start) - start) * share);
  const std::size_t from = ScanDataStart(donor) + 16;
  Bytes out = jpeg;
  // Replaces bytes in place, so the file size stays the same. Nothing is bounds-checked: length
  // must fit both after at in jpeg and after from in donor.
  std::copy_n(donor.begin() + static_cast<long>(from), length, out.begin() + static_cast<long>(at));
  return out;
}

namespace {

// The rows of both decodes (RGB, full size) that differ by more than 2 levels; empty when either
// does not decode or the sizes differ.
std::vector<bool> DifferingRows(const Bytes& intact, const Bytes& damaged, bool& comparable) {
  const DecodeOptions options{.out_space = JCS_RGB};
  const DecodeResult a = DecodeJpeg(intact.data(), intact.size(), options);
  const DecodeResult b = DecodeJpeg(damaged.data(), damaged.size(), options);
  comparable = a.decoded && b.decoded && a.image.pixels.size() == b.image.pixels.size();
  std::vector<bool> rows;
  if (!comparable) return rows;
  const std::size_t stride = static_cast<std::size_t>(a.image.width) * a.image.channels;
  for (int y = 0; y < a.image.height; ++y) {
    bool differs = false;
    for (std::size_t i = 0; i < stride && !differs; ++i) {
      // Both samples are promoted to int, so the difference can go negative before abs.
      differs = std::abs(a.image.pixels[y * stride + i] - b.image.pixels[y * stride + i]) > 2;
    }
    rows.push_back(differs);
  }
  return rows;
}

}  // namespace

int TrueDamagedShare(const Bytes& intact, const Bytes& damaged) {
  bool comparable = false;
  const std::vector<bool> rows = DifferingRows(intact, damaged, comparable);
  if (!comparable) return 100;
  const int height = static_cast<int>(rows.size());
  // The height itself means that no differing row was found, and the share then comes out as 0.
  int bad = height;
  for (int y = 0; y < height && bad == height; ++y) {
    if (rows[y]) bad = y;
  }
  // Every row from the first bad one on counts, even if later rows match again. Adding height - 1
  // rounds up: one bad row of 120 gives 219 / 120 = 1 rather than 0.
  return (100 * (height - bad) + height - 1) / height;
}

bool DamageReachesBottom(const Bytes& intact, const Bytes& damaged) {
  bool comparable = false;
  const std::vector<bool> rows = DifferingRows(intact, damaged, comparable);
  // Copies that can't be compared count as damaged to the bottom, in line with the 100 from
  // TrueDamagedShare.
  return !comparable || (!rows.empty() && rows.back());
}

// Stream buffer iterators read raw bytes without skipping whitespace. A file that can't be opened
// yields an empty result.
Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Identical pictures have no error, and the floating-point division by zero then gives infinity. A
// mean squared error of 1 gives about 48.1 dB.
double Psnr(const Plane8& a, const Plane8& b) {
  double se = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) {
    const double d = a.pixels[i] - b.pixels[i];
    se += d * d;
  }
  return 10 * std::log10(255.0 * 255.0 / (se / a.pixels.size()));
}

Bytes WithExif(const Bytes& main, int orientation, const Bytes& thumbnail) {
  Bytes tiff = {'I', 'I', 42, 0, 8, 0, 0, 0};
  const int ifd0_entries = orientation != 0 ? 1 : 0;
  // Offsets count from the TIFF header: 8 header bytes, the entry count, the entries and the link
  // to the next IFD. IFD1 therefore starts at 26 with an orientation and at 14 without.
  const std::uint32_t ifd1 = 8 + 2 + 12 * ifd0_entries + 4;
  Put16(tiff, ifd0_entries);
  if (orientation != 0) Entry(tiff, 0x0112, 3, static_cast<std::uint32_t>(orientation));
  Put32(tiff, thumbnail.empty() ? 0 : ifd1);
  if (!thumbnail.empty()) {
    Put16(tiff, 2);
    // The thumbnail follows IFD1's count, two entries and closing link, so it starts at 56 when an
    // orientation is present.
    Entry(tiff, 0x0201, 4, ifd1 + 2 + 24 + 4);
    Entry(tiff, 0x0202, 4, static_cast<std::uint32_t>(thumbnail.size()));
    Put32(tiff, 0);
    tiff.insert(tiff.end(), thumbnail.begin(), thumbnail.end());
  }
  // The segment length covers its own two bytes, the six of the Exif signature and the TIFF data,
  // but not the marker. It is a 16-bit field, hence the limit checked next.
  const std::size_t length = 2 + 6 + tiff.size();
  if (length > 0xFFFF) throw std::runtime_error("thumbnail too large for an APP1 segment");
  const Bytes head = {0xFF,
                      0xD8,
                      0xFF,
                      0xE1,
                      static_cast<std::uint8_t>(length >> 8),
                      static_cast<std::uint8_t>(length & 0xFF),
                      'E',
                      'x',
                      'i',
                      'f',
                      0,
                      0};
  Bytes out;
  out.reserve(head.size() + tiff.size() + main.size());
  out.insert(out.end(), head.begin(), head.end());
  out.insert(out.end(), tiff.begin(), tiff.end());
  // Skips main's own SOI, because head already supplies one. With a JFIF segment of length 16,
  // copying starts at 20 instead.
  std::size_t rest = 2;
  if (main[3] == 0xE0) rest = 4 + ((main[4] << 8) | main[5]);  // the JFIF segment goes
  out.insert(out.end(), main.begin() + static_cast<long>(rest), main.end());
  return out;
}

}  // namespace kz::enhance::testing
