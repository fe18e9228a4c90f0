// salvage_probe: what a user would get from the embedded picture alone, for the measuring script.
//   salvage_probe preview-only IN OUT   the best embedded picture placed and scaled over the whole
//                                       picture, written as the salvage writes its output
//   salvage_probe quality IN            the IJG quality of IN's luminance table
// Files are read and written with the C library: a developer's tool on the build machine.
#include <cstdio>
#include <cstring>
#include <vector>

#include "enhance/jpeg_reader.h"
#include "enhance/quality.h"
#include "salvage/salvage.h"

namespace {

std::vector<std::uint8_t> ReadAll(const char* path) {
  std::vector<std::uint8_t> bytes;
  if (std::FILE* f = std::fopen(path, "rb")) {
    std::uint8_t buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) {
      bytes.insert(bytes.end(), buffer, buffer + n);
    }
    std::fclose(f);
  }
  return bytes;
}

int PreviewOnly(const char* in, const char* out) {
  const auto bytes = ReadAll(in);
  const kz::salvage::SalvageResult result =
      kz::salvage::Salvage(bytes, {.fill_given = true, .preview_only = true});
  if (result.outcome != kz::salvage::Outcome::kSalvaged) {
    std::printf("none\t%s\n", result.reason.c_str());
    return 1;
  }
  std::FILE* f = std::fopen(out, "wb");
  if (f == nullptr) return 2;
  const bool ok = std::fwrite(result.jpeg.data(), 1, result.jpeg.size(), f) == result.jpeg.size();
  if (std::fclose(f) != 0 || !ok) return 2;
  std::printf("written\t%d x %d\n", result.width, result.height);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "preview-only") == 0) return PreviewOnly(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "quality") == 0) {
    const auto bytes = ReadAll(argv[2]);
    const auto head = kz::enhance::DecodeJpeg(bytes.data(), bytes.size(), {.header_only = true});
    if (!head.has_luma_quant) return 1;
    std::printf("%d\n", kz::enhance::EstimateIjgQuality(head.luma_quant));
    return 0;
  }
  std::fputs("usage: salvage_probe preview-only IN OUT | quality IN\n", stderr);
  return 2;
}
