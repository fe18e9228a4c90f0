/*
 * Reads back repaired pictures, cuts an embedded stream out of a JPEG, and loads corpus photos.
 */
#include "repair_fixtures.h"

#include <vector>

namespace kz::test {

std::optional<DecodedJpeg> DecodeJpeg(const Bytes& jpeg) {
  return DecodeJpeg(jpeg.data(), jpeg.size());
}

}  // namespace kz::test

namespace kz::test {

Bytes EmbeddedThumbnail(const Bytes& jpeg) {
  // Starting at 2 skips the picture's own start marker, which would otherwise be found first.
  for (std::size_t start = 2; start + 3 < jpeg.size(); ++start) {
    if (jpeg[start] != 0xFF || jpeg[start + 1] != 0xD8 || jpeg[start + 2] != 0xFF) continue;
    for (std::size_t end = start + 2; end + 1 < jpeg.size(); ++end)
      if (jpeg[end] == 0xFF && jpeg[end + 1] == 0xD9)
        return Bytes(jpeg.begin() + static_cast<std::ptrdiff_t>(start),
                     jpeg.begin() + static_cast<std::ptrdiff_t>(end + 2));
    // No end marker follows this start, so none can follow a later one either.
    break;
  }
  return {};
}

std::optional<Bytes> CorpusJpeg(const std::string& name) {
  const std::filesystem::path path = std::filesystem::path(KZ_CORPUS_DIR) / "jpeg" / name;
  if (!std::filesystem::exists(path)) return std::nullopt;
  return ReadAll(path);
}

}  // namespace kz::test
