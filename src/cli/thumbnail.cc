// Decoding and encoding for thumbnails. The library reports errors by longjmp: each setjmp frame
// below keeps only C structs and pointers to memory allocated before it, so no destructor is
// skipped and nothing lives in a register across the jump.
#include "cli/thumbnail.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>
// clang-format off: jpeglib.h needs FILE and size_t declared before it
#include <jpeglib.h>
// clang-format on

namespace kz::cli {
namespace {

struct Trap {
  jpeg_error_mgr manager;  // first, so the library's err pointer leads back to the trap
  std::jmp_buf recovery;
};

[[noreturn]] void Escape(j_common_ptr info) {
  std::longjmp(reinterpret_cast<Trap*>(info->err)->recovery, 1);
}

// A damaged picture is shown as far as it decodes: warnings are passed over, as viewers do.
void Quiet(j_common_ptr, int) {}

// The scaled picture, summed per target pixel while rows arrive.
struct Canvas {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> sums;  // width * height * 4: red, green, blue, count
};

void AddRow(Canvas& canvas, const JSAMPLE* row, int components, JDIMENSION rowWidth,
            JDIMENSION rowIndex, JDIMENSION rowCount) {
  const int y = static_cast<int>(static_cast<std::uint64_t>(rowIndex) * canvas.height / rowCount);
  for (JDIMENSION x = 0; x < rowWidth; ++x) {
    const JSAMPLE* p = row + x * static_cast<JDIMENSION>(components);
    unsigned r = p[0], g = p[0], b = p[0];
    if (components == 3) {
      g = p[1], b = p[2];
    } else if (components == 4) {  // inverted CMYK, as Adobe writes it
      r = p[0] * p[3] / 255, g = p[1] * p[3] / 255, b = p[2] * p[3] / 255;
    }
    const int tx = static_cast<int>(static_cast<std::uint64_t>(x) * canvas.width / rowWidth);
    std::uint32_t* sum = &canvas.sums[(static_cast<std::size_t>(y) * canvas.width + tx) * 4];
    sum[0] += r, sum[1] += g, sum[2] += b, sum[3] += 1;
  }
}

// Fills canvas; false when not even the header decodes.
bool Decode(std::span<const std::uint8_t> jpeg, int maxSide, Canvas* canvas) {
  jpeg_decompress_struct decoder{};
  Trap trap{};
  decoder.err = jpeg_std_error(&trap.manager);
  trap.manager.error_exit = Escape;
  trap.manager.emit_message = Quiet;
  if (setjmp(trap.recovery) != 0) {
    jpeg_destroy_decompress(&decoder);
    return canvas->width > 0;
  }
  jpeg_create_decompress(&decoder);
  decoder.mem->max_memory_to_use = 256L << 20;  // a picture for the eye is not worth more
  jpeg_mem_src(&decoder, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&decoder, TRUE);
  if (decoder.num_components == 3) decoder.out_color_space = JCS_RGB;
  const JDIMENSION longer = std::max(decoder.image_width, decoder.image_height);
  decoder.scale_num = 1;
  decoder.scale_denom = 1;
  while (decoder.scale_denom < 8 &&
         longer / (decoder.scale_denom * 2) >= static_cast<JDIMENSION>(maxSide))
    decoder.scale_denom *= 2;
  decoder.dct_method = JDCT_IFAST;
  jpeg_start_decompress(&decoder);
  const double scale =
      static_cast<double>(maxSide) / std::max(decoder.output_width, decoder.output_height);
  canvas->width = std::max(1, static_cast<int>(decoder.output_width * std::min(1.0, scale)));
  canvas->height = std::max(1, static_cast<int>(decoder.output_height * std::min(1.0, scale)));
  canvas->sums.assign(static_cast<std::size_t>(canvas->width) * canvas->height * 4, 0);
  JSAMPARRAY row = (*decoder.mem->alloc_sarray)(
      reinterpret_cast<j_common_ptr>(&decoder), JPOOL_IMAGE,
      decoder.output_width * static_cast<JDIMENSION>(decoder.output_components), 1);
  while (decoder.output_scanline < decoder.output_height) {
    const JDIMENSION at = decoder.output_scanline;
    jpeg_read_scanlines(&decoder, row, 1);
    AddRow(*canvas, row[0], decoder.output_components, decoder.output_width, at,
           decoder.output_height);
  }
  jpeg_finish_decompress(&decoder);
  jpeg_destroy_decompress(&decoder);
  return true;
}

struct Encoded {
  unsigned char* bytes = nullptr;  // the library's, released with free
  unsigned long size = 0;
};

bool Encode(const std::vector<std::uint8_t>& rgb, int width, int height, Encoded* out) {
  jpeg_compress_struct encoder{};
  Trap trap{};
  encoder.err = jpeg_std_error(&trap.manager);
  trap.manager.error_exit = Escape;
  if (setjmp(trap.recovery) != 0) {
    jpeg_destroy_compress(&encoder);
    return false;
  }
  jpeg_create_compress(&encoder);
  jpeg_mem_dest(&encoder, &out->bytes, &out->size);
  encoder.image_width = static_cast<JDIMENSION>(width);
  encoder.image_height = static_cast<JDIMENSION>(height);
  encoder.input_components = 3;
  encoder.in_color_space = JCS_RGB;
  jpeg_set_defaults(&encoder);
  jpeg_set_quality(&encoder, 80, TRUE);
  jpeg_start_compress(&encoder, TRUE);
  while (encoder.next_scanline < encoder.image_height) {
    auto* line = const_cast<JSAMPLE*>(rgb.data() +
                                      static_cast<std::size_t>(encoder.next_scanline) * width * 3);
    jpeg_write_scanlines(&encoder, &line, 1);
  }
  jpeg_finish_compress(&encoder);
  jpeg_destroy_compress(&encoder);
  return true;
}

}  // namespace

std::vector<std::uint8_t> JpegThumbnail(std::span<const std::uint8_t> jpeg, int maxSide) {
  auto canvas = std::make_unique<Canvas>();
  if (!Decode(jpeg, maxSide, canvas.get())) return {};
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(canvas->width) * canvas->height * 3, 128);
  for (std::size_t i = 0; i < rgb.size() / 3; ++i) {
    const std::uint32_t* sum = &canvas->sums[i * 4];
    if (sum[3] == 0) continue;  // never reached by the decode: gray
    for (int c = 0; c < 3; ++c)
      rgb[i * 3 + c] = static_cast<std::uint8_t>((sum[c] + sum[3] / 2) / sum[3]);
  }
  auto encoded = std::make_unique<Encoded>();
  const bool ok = Encode(rgb, canvas->width, canvas->height, encoded.get());
  std::vector<std::uint8_t> bytes;
  if (ok) bytes.assign(encoded->bytes, encoded->bytes + encoded->size);
  std::free(encoded->bytes);
  return bytes;
}

}  // namespace kz::cli
