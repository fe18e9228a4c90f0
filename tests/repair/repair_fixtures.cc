#include "repair_fixtures.h"

#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>
#include <vector>

namespace kz::test {

namespace {

struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

void ExitByJump(j_common_ptr info) {
  std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

}  // namespace

std::optional<DecodedJpeg> DecodeJpeg(const Bytes& jpeg) {
  jpeg_decompress_struct decoder{};
  ErrorManager errors{};
  decoder.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = ExitByJump;
  errors.base.output_message = [](j_common_ptr) {};
  jpeg_create_decompress(&decoder);
  // Only trivially destructible locals live across the jump.
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_decompress(&decoder);
    return std::nullopt;
  }
  jpeg_mem_src(&decoder, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&decoder, TRUE);
  jpeg_start_decompress(&decoder);
  JSAMPARRAY row =
      (*decoder.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&decoder), JPOOL_IMAGE,
                                   decoder.output_width * decoder.output_components, 1);
  while (decoder.output_scanline < decoder.output_height) jpeg_read_scanlines(&decoder, row, 1);
  jpeg_finish_decompress(&decoder);
  DecodedJpeg decoded{static_cast<int>(decoder.output_width),
                      static_cast<int>(decoder.output_height),
                      static_cast<int>(errors.base.num_warnings)};
  jpeg_destroy_decompress(&decoder);
  return decoded;
}

}  // namespace kz::test

namespace kz::test {

Bytes EmbeddedThumbnail(const Bytes& jpeg) {
  for (std::size_t start = 2; start + 3 < jpeg.size(); ++start) {
    if (jpeg[start] != 0xFF || jpeg[start + 1] != 0xD8 || jpeg[start + 2] != 0xFF) continue;
    for (std::size_t end = start + 2; end + 1 < jpeg.size(); ++end)
      if (jpeg[end] == 0xFF && jpeg[end + 1] == 0xD9)
        return Bytes(jpeg.begin() + static_cast<std::ptrdiff_t>(start),
                     jpeg.begin() + static_cast<std::ptrdiff_t>(end + 2));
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
