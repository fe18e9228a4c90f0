// Damaged pictures for the coordinator's tests, and reading back what it wrote.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "fixtures.h"
#include "jpeg_encode.h"

namespace kz::test {

inline Bytes GifStill() {
  return Concat({GifHeader(true, 1), GifGraphicControl(), GifImage(10), kGifTrailer});
}
// A GIF whose only frame is followed by a byte that starts no block; repaired, it ends after
// that frame with a trailer.
inline Bytes DamagedGif() {
  return Concat({GifHeader(true, 1), GifGraphicControl(), GifImage(10), Bytes{0x99}});
}
inline Bytes RepairedGif() {
  return GifStill();
}

// A small picture that the repair enlarges, and a full-size one that it keeps.
inline Bytes Thumbnail() {
  return EncodeJpeg(160, 120, JpegHeader::Jfif, Content::Smooth, 80, 3);
}
inline Bytes LargePreview() {
  return EncodeJpeg(1024, 960, JpegHeader::None, Content::Smooth, 75, 5);
}
// A camera-like picture cut inside its scan data, followed by one intact embedded stream.
inline Bytes DamagedJpegWith(const Bytes& embedded) {
  return DamagedFollowedBy(EncodeJpeg(640, 480, JpegHeader::Jfif, Content::Noisy, 90, 7),
                           {embedded});
}

// nullopt when libjpeg cannot read it at all.
std::optional<DecodedJpeg> DecodeJpeg(const Bytes& jpeg);

}  // namespace kz::test

namespace kz::test {

// The first JPEG stream embedded after the start of `jpeg` (a camera's thumbnail): from the
// next start-of-image marker to the first end-of-image marker after it. Empty when there is none.
Bytes EmbeddedThumbnail(const Bytes& jpeg);

// Whether a JPEG reader that no one here wrote reads the file without fault (jpeginfo on
// Linux); nullopt where the system has none.
std::optional<bool> SystemJpegReaderAccepts(const std::filesystem::path& file);

// A corpus photo by file name; nullopt (the caller skips) when the corpus is absent.
std::optional<Bytes> CorpusJpeg(const std::string& name);

inline Bytes Prefix(const Bytes& bytes, double share) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() * share));
}

}  // namespace kz::test
