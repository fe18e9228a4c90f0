// Pictures made by the tests: JPEGs encoded with libjpeg, camera-like files that carry an
// embedded thumbnail or preview, GIFs written byte by byte, and the corpus folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kz::test {

using Bytes = std::vector<std::uint8_t>;

enum class JpegHeader { Jfif, None };
enum class Content { Smooth, Noisy };

// A baseline JPEG of the given size. Noisy content at high quality makes large files, smooth
// content small ones; seed varies the picture.
Bytes EncodeJpeg(int width, int height, JpegHeader header = JpegHeader::Jfif,
                 Content content = Content::Smooth, int quality = 75, int seed = 1);

// A camera-like picture: SOI, an APP1 "Exif" segment that holds thumbnail, then the main
// picture's segments (its own SOI and any APP0 dropped). Starts FF D8 FF E1 with "Exif" at 6.
Bytes ExifJpegWithThumbnail(const Bytes& mainPicture, const Bytes& thumbnail);

// mainPicture cut inside its scan data (at the given share of its length, no EOI), so that it
// fails the decode test, followed by the given streams.
Bytes DamagedFollowedBy(const Bytes& mainPicture, const std::vector<Bytes>& embedded,
                        double keep = 0.5);

// jpeg lengthened to exactly length bytes by a comment segment after its first segment.
Bytes PadToLength(const Bytes& jpeg, std::size_t length);

Bytes Concat(const std::vector<Bytes>& parts);

// GIF building blocks.
Bytes GifHeader(bool gif89a = true, int globalTableBits = 0);  // bits 0: none, else 2^bits
Bytes GifGraphicControl();
Bytes GifImage(int dataBytes, int localTableBits = 0);  // sub-blocks of up to 255 bytes
Bytes GifApplication();
Bytes GifComment(const std::string& text);
inline const Bytes kGifTrailer = {0x3B};

// The corpus folder's files with the given extension, or nullopt when the folder is missing.
std::optional<std::vector<std::filesystem::path>> CorpusFiles(const std::string& folder,
                                                              const std::string& extension);
Bytes ReadAll(const std::filesystem::path& path);
void WriteAll(const std::filesystem::path& path, const Bytes& bytes);

// stdout of a shell command, and its exit status.
Bytes RunCommand(const std::string& command, int* status = nullptr);

// A fresh temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace kz::test
