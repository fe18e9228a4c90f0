// The only place that meets the library's longjmp-based error handling. Everything between
// setjmp and longjmp is a C struct (trivially destructible), so no destructor is skipped, and
// the outcome leaves as a plain bool.
#include "analyzers/jpeg_decode.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>
// clang-format off: jpeglib.h needs FILE and size_t declared before it
#include <jpeglib.h>
// clang-format on

#include "analyzers/jpeg_scanlines.h"
#include "analyzers/jpeg_work_bound.h"

namespace kz {
namespace {

struct ErrorTrap {
  jpeg_error_mgr manager;  // first, so the library's err pointer leads back to the trap
  std::jmp_buf recovery;
  jpeg_progress_mgr progress;
};

[[noreturn]] void ReturnToRecoveryPoint(j_common_ptr info) {
  std::longjmp(reinterpret_cast<ErrorTrap*>(info->err)->recovery, 1);
}

// Every warning is damage, not only the corrupt-data ones: level -1 ends the decode at once.
// Trace messages (levels 0 and up) are ignored; nothing is ever printed.
void OnMessage(j_common_ptr info, int level) {
  if (level == -1) ReturnToRecoveryPoint(info);
}

// Called as the input is consumed: a file of more scans than any encoder writes is damage.
void OnProgress(j_common_ptr info) {
  if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaxScans)
    ReturnToRecoveryPoint(info);
}

FrameFacts FactsOf(jpeg_decompress_struct& decoder) {
  FrameFacts frame;
  frame.pixels = std::uint64_t{decoder.image_width} * decoder.image_height;
  for (int c = 0; c < decoder.num_components; ++c) {
    const jpeg_component_info& component = decoder.comp_info[c];
    frame.blocks += std::uint64_t{component.width_in_blocks} * component.height_in_blocks;
  }
  frame.arithmetic = decoder.arith_code != 0;
  frame.progressive = decoder.progressive_mode != 0;
  frame.multiScan = jpeg_has_multiple_scans(&decoder) != 0;
  // The header reader stops at the first scan's data: what is left of the input follows it.
  frame.dataBytes = decoder.src->bytes_in_buffer;
  return frame;
}

}  // namespace

bool DecodeFails(const std::uint8_t* data, std::uint32_t size, DecodeScale scale) {
  jpeg_decompress_struct decoder{};  // zeroed: destroying it before creation is harmless
  ErrorTrap trap{};
  decoder.err = jpeg_std_error(&trap.manager);
  trap.manager.error_exit = ReturnToRecoveryPoint;
  trap.manager.emit_message = OnMessage;
  trap.progress.progress_monitor = OnProgress;
  if (setjmp(trap.recovery) != 0) {
    jpeg_destroy_decompress(&decoder);
    return true;
  }
  jpeg_create_decompress(&decoder);
  decoder.progress = &trap.progress;
  jpeg_mem_src(&decoder, data, size);
  jpeg_read_header(&decoder, TRUE);
  if (!DataCanCarryFrame(FactsOf(decoder))) {
    jpeg_destroy_decompress(&decoder);
    return true;
  }
  if (scale == DecodeScale::kEighth && jpeg_has_multiple_scans(&decoder)) {
    // All scans are read into the whole-picture coefficient buffer before any output, so reading
    // the coefficients alone reads every byte and skips the output pass.
    jpeg_read_coefficients(&decoder);
    jpeg_finish_decompress(&decoder);
    jpeg_destroy_decompress(&decoder);
    return false;
  }
  if (scale == DecodeScale::kEighth) {
    decoder.scale_num = 1;
    decoder.scale_denom = 8;
    // Grey output of a colour picture leaves out the chroma's inverse DCT, upsampling and colour
    // conversion; its data is still read in full.
    if (decoder.jpeg_color_space == JCS_YCbCr) decoder.out_color_space = JCS_GRAYSCALE;
  }
  ReadEveryScanline(decoder);
  jpeg_destroy_decompress(&decoder);
  return false;
}

}  // namespace kz
