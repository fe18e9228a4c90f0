/*
 * Builds the tests' pictures in memory and moves them to and from disk. JPEGs start as computed
 * pixels run through the encoder; further helpers then cut and rejoin the encoded bytes at segment
 * borders to embed a thumbnail, damage the scan or reach a set length. These helpers step from one
 * length field to the next without checking markers in full, so they need a well-formed stream
 * with SOI at offset 0. GIF blocks are written byte by byte and joined with Concat. Equal
 * arguments give equal pixels, which lets tests compare whole files.
 */
#include "fixtures.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "jpeg_encode.h"

namespace kz::test {

Bytes EncodeJpeg(int width, int height, JpegHeader header, Content content, int quality, int seed) {
  std::mt19937 random(static_cast<unsigned>(seed));
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < 3; ++c) {
        // The terms reach at most 159 + 79 + 10 + 7 = 255, so the gradient fits a byte without
        // being clipped.
        int value = std::min(255, x * 160 / width + y * 80 / height + c * 5 + seed % 8);
        if (content == Content::Noisy) value = static_cast<int>(random() & 0xFF);
        pixels[(static_cast<std::size_t>(y) * width + x) * 3 + c] =
            static_cast<std::uint8_t>(value);
      }
    }
  }
  JpegEncodeOptions options;
  options.quality = quality;
  options.jfifHeader = header == JpegHeader::Jfif;
  return EncodeJpegPixels(pixels.data(), width, height, 3, options);
}

namespace {

// The offset just after SOI and any APP0 segment.
std::size_t AfterSoiAndApp0(const Bytes& jpeg) {
  // Starts past the two SOI bytes. A segment's length field counts itself but not the marker,
  // hence the extra 2 per step: a usual JFIF segment of length 16 moves the offset from 2 to 20.
  std::size_t pos = 2;
  while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF && jpeg[pos + 1] == 0xE0)
    pos += 2 + ((jpeg[pos + 2] << 8) | jpeg[pos + 3]);
  return pos;
}

std::size_t StartOfScanData(const Bytes& jpeg) {
  std::size_t pos = 2;
  while (pos + 4 <= jpeg.size()) {
    const std::size_t length = (jpeg[pos + 2] << 8) | jpeg[pos + 3];
    // The scan header has a length like any other segment, and the coded data follows it: with
    // length 12 at offset 600, the data starts at 614.
    if (jpeg[pos + 1] == 0xDA) return pos + 2 + length;
    pos += 2 + length;
  }
  throw std::runtime_error("no scan in fixture");
}

}  // namespace

Bytes ExifJpegWithThumbnail(const Bytes& mainPicture, const Bytes& thumbnail) {
  // "Exif\0\0", then a little-endian TIFF header; the thumbnail bytes follow as the segment's
  // payload, which is all the analyzers look at.
  Bytes payload = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0};
  payload.insert(payload.end(), thumbnail.begin(), thumbnail.end());
  // The length field includes its own two bytes. With 14 bytes before it in the payload, a
  // thumbnail may have at most 65535 - 16 = 65519 bytes; it starts at offset 20 of the result.
  const std::size_t segmentLength = payload.size() + 2;
  if (segmentLength > 0xFFFF) throw std::runtime_error("thumbnail too large for APP1");
  Bytes result = Concat({{0xFF, 0xD8, 0xFF, 0xE1, static_cast<std::uint8_t>(segmentLength >> 8),
                          static_cast<std::uint8_t>(segmentLength & 0xFF)},
                         payload});
  // The new SOI is already written, so the main picture joins in after its own SOI and APP0.
  result.insert(result.end(), mainPicture.begin() + static_cast<long>(AfterSoiAndApp0(mainPicture)),
                mainPicture.end());
  return result;
}

Bytes DamagedFollowedBy(const Bytes& mainPicture, const std::vector<Bytes>& embedded, double keep) {
  const std::size_t scan = StartOfScanData(mainPicture);
  // keep is a share of the scan data alone, without the two EOI bytes. With the scan at 600 in a
  // file of 1602 bytes, 0.5 cuts at 600 + 1000 / 2 = 1100.
  const std::size_t cut = scan + static_cast<std::size_t>((mainPicture.size() - 2 - scan) * keep);
  Bytes result(mainPicture.begin(), mainPicture.begin() + static_cast<long>(cut));
  for (const Bytes& part : embedded) result.insert(result.end(), part.begin(), part.end());
  return result;
}

Bytes PadToLength(const Bytes& jpeg, std::size_t length) {
  if (length < jpeg.size() + 4) throw std::runtime_error("padding needs at least 4 bytes");
  // Bytes 2 and 3 are the first segment's marker, 4 and 5 its length, so that segment stays in
  // front of the padding.
  const std::size_t firstSegmentEnd = 2 + 2 + ((jpeg[4] << 8) | jpeg[5]);
  const std::size_t comment = length - jpeg.size();  // marker + length field + text
  Bytes result(jpeg.begin(), jpeg.begin() + static_cast<long>(firstSegmentEnd));
  // The length leaves out the marker: 100 added bytes give a field of 98 and 96 letters. Two bytes
  // can describe up to 65537 added bytes.
  result.insert(result.end(), {0xFF, 0xFE, static_cast<std::uint8_t>((comment - 2) >> 8),
                               static_cast<std::uint8_t>((comment - 2) & 0xFF)});
  result.insert(result.end(), comment - 4, 'c');
  result.insert(result.end(), jpeg.begin() + static_cast<long>(firstSegmentEnd), jpeg.end());
  return result;
}

Bytes Concat(const std::vector<Bytes>& parts) {
  Bytes result;
  for (const Bytes& part : parts) result.insert(result.end(), part.begin(), part.end());
  return result;
}

// The packed byte stores the table size as bits - 1, so globalTableBits runs from 1 to 8, or 0 for
// no table. For 8 the byte is 0x87 and 3 << 8 = 768 table bytes follow the 13 of the header.
Bytes GifHeader(bool gif89a, int globalTableBits) {
  Bytes header = {'G',
                  'I',
                  'F',
                  '8',
                  static_cast<std::uint8_t>(gif89a ? '9' : '7'),
                  'a',
                  2,
                  0,
                  2,
                  0,  // logical screen 2 x 2
                  static_cast<std::uint8_t>(globalTableBits > 0 ? 0x80 | (globalTableBits - 1) : 0),
                  0,
                  0};
  if (globalTableBits > 0) header.insert(header.end(), 3u << globalTableBits, 0x40);
  return header;
}

// The delay is little-endian, 0x000A: ten hundredths of a second.
Bytes GifGraphicControl() {
  return {0x21, 0xF9, 0x04, 0x00, 0x0A, 0x00, 0x00, 0x00};
}

Bytes GifImage(int dataBytes, int localTableBits) {
  Bytes image = {
      0x2C, 0,
      0,    0,
      0,    2,
      0,    2,
      0,    static_cast<std::uint8_t>(localTableBits > 0 ? 0x80 | (localTableBits - 1) : 0)};
  if (localTableBits > 0) image.insert(image.end(), 3u << localTableBits, 0x11);
  image.push_back(0x02);  // LZW minimum code size
  // Each sub-block is led by its own count, at most 255: 20000 bytes become 78 full ones and a
  // last one of 110. The content is a constant, not the output of an LZW coder.
  while (dataBytes > 0) {
    const int chunk = dataBytes > 255 ? 255 : dataBytes;
    image.push_back(static_cast<std::uint8_t>(chunk));
    image.insert(image.end(), static_cast<std::size_t>(chunk), 0x55);
    dataBytes -= chunk;
  }
  // A count of zero ends the chain; for dataBytes 0 it is the only one.
  image.push_back(0x00);
  return image;
}

Bytes GifApplication() {
  Bytes block = {0x21, 0xFF, 0x0B, 'N', 'E',  'T',  'S',  'C',  'A', 'P',
                 'E',  '2',  '.',  '0', 0x03, 0x01, 0x00, 0x00, 0x00};
  return block;
}

Bytes GifComment(const std::string& text) {
  // Room for introducer, label, count, text and the closing zero, which is never written because
  // the vector starts zeroed. "abc" takes 7 bytes; the one-byte count limits text to 255.
  Bytes block(text.size() + 4);
  block[0] = 0x21;
  block[1] = 0xFE;
  block[2] = static_cast<std::uint8_t>(text.size());
  std::copy(text.begin(), text.end(), block.begin() + 3);
  return block;
}

std::optional<std::vector<std::filesystem::path>> CorpusFiles(const std::string& folder,
                                                              const std::string& extension) {
  const std::filesystem::path dir = std::filesystem::path(KZ_CORPUS_DIR) / folder;
  // A missing folder gives nullopt, on which tests skip; a folder with no matching file gives an
  // empty list.
  if (!std::filesystem::is_directory(dir)) return std::nullopt;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() == extension) files.push_back(entry.path());
  }
  // Directory iteration has no set order; sorting makes runs repeatable.
  std::sort(files.begin(), files.end());
  return files;
}

Bytes ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::filesystem::path& path, const Bytes& bytes) {
  // The stream is flushed and closed when the function returns, so the file can be opened by path
  // right after.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

TempDir::~TempDir() {
  // With an error code a file system failure is not thrown, which from a destructor would end the
  // program.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace kz::test
