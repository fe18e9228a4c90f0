// The output pass of the decode tests: every row into one scratch row, because what counts is
// what the library says while it reads, not the pixels. Include after jpeglib.h.
#pragma once

namespace kz {

inline void ReadEveryScanline(jpeg_decompress_struct& decoder) {
  jpeg_start_decompress(&decoder);
  JSAMPARRAY row = (*decoder.mem->alloc_sarray)(
      reinterpret_cast<j_common_ptr>(&decoder), JPOOL_IMAGE,
      decoder.output_width * static_cast<JDIMENSION>(decoder.output_components), 1);
  while (decoder.output_scanline < decoder.output_height) jpeg_read_scanlines(&decoder, row, 1);
  jpeg_finish_decompress(&decoder);
}

}  // namespace kz
