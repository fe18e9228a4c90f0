/*
 * Makes, alters and checks JPEG streams in memory through libjpeg. Encoding turns raw pixels into
 * a stream, the coefficient edit rewrites an existing stream without going through pixels, and
 * decoding keeps the size and warning count but drops the pixels. The edit and the decoder share
 * an error manager that turns a fatal libjpeg error into a jump back to the caller's cleanup,
 * giving an empty result. The encoder keeps libjpeg's stock handler, which ends the process on
 * such an error.
 */
#include "jpeg_encode.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
// clang-format off: jpeglib.h needs FILE and size_t declared before it
#include <jpeglib.h>
// clang-format on

namespace kz::test {

std::vector<std::uint8_t> EncodeJpegPixels(const std::uint8_t* pixels, int width, int height,
                                           int channels, const JpegEncodeOptions& options,
                                           const std::vector<JpegScan>& scans) {
  jpeg_compress_struct encoder{};
  jpeg_error_mgr errors{};
  encoder.err = jpeg_std_error(&errors);
  jpeg_create_compress(&encoder);
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  jpeg_mem_dest(&encoder, &out, &outSize);
  encoder.image_width = static_cast<JDIMENSION>(width);
  encoder.image_height = static_cast<JDIMENSION>(height);
  encoder.input_components = channels;
  // Must be set before jpeg_set_defaults, which derives the stored colour space, component count
  // and sampling factors from it. A count other than 1 or 4 is taken as RGB.
  encoder.in_color_space = channels == 1 ? JCS_GRAYSCALE : channels == 4 ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&encoder);
  jpeg_set_quality(&encoder, options.quality, TRUE);
  encoder.write_JFIF_header = options.jfifHeader ? TRUE : FALSE;
  // The defaults sample luma 2x2 against 1x1 for chroma. Lowering luma to 1x1 makes all three
  // equal, so no chroma is averaged away.
  if (channels == 3 && !options.subsample) {
    encoder.comp_info[0].h_samp_factor = 1;
    encoder.comp_info[0].v_samp_factor = 1;
  }
  if (options.progressive) jpeg_simple_progression(&encoder);
  encoder.arith_code = options.arithmetic ? TRUE : FALSE;
  encoder.restart_in_rows = options.restart_rows;
  std::vector<jpeg_scan_info> script;
  for (const JpegScan& scan : scans) {
    jpeg_scan_info info{};
    // A negative component puts all of them in one interleaved scan: for a colour picture
    // comps_in_scan is 3 and the indices are 0, 1, 2.
    info.comps_in_scan = scan.component < 0 ? encoder.num_components : 1;
    for (int c = 0; c < info.comps_in_scan; ++c)
      info.component_index[c] = scan.component < 0 ? c : scan.component;
    info.Ss = scan.Ss;
    info.Se = scan.Se;
    info.Ah = scan.Ah;
    info.Al = scan.Al;
    script.push_back(info);
  }
  // The pointer is taken only once the vector has stopped growing, and script has to outlive the
  // compression because libjpeg does not copy it. Coming after jpeg_simple_progression, it
  // replaces that script too.
  if (!script.empty()) {
    encoder.scan_info = script.data();
    encoder.num_scans = static_cast<int>(script.size());
  }
  jpeg_start_compress(&encoder, TRUE);
  const std::size_t stride = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
  while (encoder.next_scanline < encoder.image_height) {
    // libjpeg takes non-const rows but only reads them.
    JSAMPROW row = const_cast<JSAMPROW>(pixels + stride * encoder.next_scanline);
    jpeg_write_scanlines(&encoder, &row, 1);
  }
  jpeg_finish_compress(&encoder);
  // out and outSize are final only after jpeg_finish_compress. libjpeg leaves the buffer to the
  // caller, hence the separate free after the destroy.
  std::vector<std::uint8_t> result(out, out + outSize);
  jpeg_destroy_compress(&encoder);
  std::free(out);
  return result;
}

namespace {

// base has to stay the first member: libjpeg hands back only a pointer to it, and ExitByJump casts
// that to the whole struct.
struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

void ExitByJump(j_common_ptr info) {
  std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

}  // namespace

// Edits the quantised coefficients directly, with no inverse transform or requantising, so the
// other coefficients keep their exact values.
std::vector<std::uint8_t> SetJpegCoefficient(const std::vector<std::uint8_t>& jpeg, int component,
                                             int block_row, int block_column, int zigzag,
                                             int value) {
  // libjpeg's zigzag order: natural index by zigzag index.
  static constexpr int kNatural[64] = {
      0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
      41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
      30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
  ErrorManager errors{};
  jpeg_decompress_struct in{};
  jpeg_compress_struct out{};
  in.err = jpeg_std_error(&errors.base);
  out.err = &errors.base;
  errors.base.error_exit = ExitByJump;
  errors.base.emit_message = [](j_common_ptr, int) {};
  unsigned char* bytes = nullptr;
  unsigned long size = 0;
  jpeg_create_decompress(&in);
  jpeg_create_compress(&out);
  std::vector<std::uint8_t> result;
  if (setjmp(errors.jump) == 0) {
    jpeg_mem_src(&in, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&in, TRUE);
    jvirt_barray_ptr* blocks = jpeg_read_coefficients(&in);
    // component is checked before the block limits because they index comp_info with it. An index
    // out of range takes the same jump as a libjpeg error, so it also returns an empty vector.
    if (component < 0 || component >= in.num_components || zigzag < 0 || zigzag > 63 ||
        block_row < 0 || block_row >= static_cast<int>(in.comp_info[component].height_in_blocks) ||
        block_column < 0 ||
        block_column >= static_cast<int>(in.comp_info[component].width_in_blocks)) {
      std::longjmp(errors.jump, 1);
    }
    // The final TRUE asks for writable access, so that the change is kept in the virtual array.
    JBLOCKARRAY row =
        in.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&in), blocks[component],
                                   static_cast<JDIMENSION>(block_row), 1, TRUE);
    // Blocks are stored in natural row order: zigzag 2 maps to 8, which is row 1, column 0.
    row[0][block_column][kNatural[zigzag]] = static_cast<JCOEF>(value);
    jpeg_mem_dest(&out, &bytes, &size);
    jpeg_copy_critical_parameters(&in, &out);
    // Has to follow jpeg_copy_critical_parameters, which resets the output to defaults and does
    // not carry the restart interval over.
    out.restart_interval = in.restart_interval;
    // The coefficient arrays belong to in, so it must stay alive until jpeg_finish_compress has
    // read them.
    jpeg_write_coefficients(&out, blocks);
    jpeg_finish_compress(&out);
    result.assign(bytes, bytes + size);
  }
  jpeg_destroy_compress(&out);
  jpeg_destroy_decompress(&in);
  std::free(bytes);
  return result;
}

std::optional<DecodedJpeg> DecodeJpeg(const void* data, std::size_t size) {
  jpeg_decompress_struct decoder{};
  ErrorManager errors{};
  decoder.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = ExitByJump;
  // Silences the text only. The stock emit_message stays in place and goes on counting
  // num_warnings, which the result needs.
  errors.base.output_message = [](j_common_ptr) {};
  jpeg_create_decompress(&decoder);
  // Only trivially destructible locals live across the jump.
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_decompress(&decoder);
    return std::nullopt;
  }
  jpeg_mem_src(&decoder, static_cast<const unsigned char*>(data), static_cast<unsigned long>(size));
  jpeg_read_header(&decoder, TRUE);
  jpeg_start_decompress(&decoder);
  // One row buffer is reused for the whole picture, since the pixels are not kept. It comes from
  // libjpeg's image pool, so it needs no free of its own, even after a jump.
  JSAMPARRAY row =
      (*decoder.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&decoder), JPOOL_IMAGE,
                                   decoder.output_width * decoder.output_components, 1);
  while (decoder.output_scanline < decoder.output_height) jpeg_read_scanlines(&decoder, row, 1);
  jpeg_finish_decompress(&decoder);
  // Read after jpeg_finish_decompress, which runs on to the end of the stream and can still add
  // warnings.
  const DecodedJpeg decoded{static_cast<int>(decoder.output_width),
                            static_cast<int>(decoder.output_height),
                            static_cast<int>(errors.base.num_warnings)};
  jpeg_destroy_decompress(&decoder);
  return decoded;
}

}  // namespace kz::test
