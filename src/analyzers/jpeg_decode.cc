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

namespace kz {
namespace {

struct ErrorTrap {
  jpeg_error_mgr manager;  // first, so the library's err pointer leads back to the trap
  std::jmp_buf recovery;
};

[[noreturn]] void ReturnToRecoveryPoint(j_common_ptr info) {
  std::longjmp(reinterpret_cast<ErrorTrap*>(info->err)->recovery, 1);
}

// Every warning is damage, not only the corrupt-data ones: level -1 ends the decode at once.
// Trace messages (levels 0 and up) are ignored; nothing is ever printed.
void OnMessage(j_common_ptr info, int level) {
  if (level == -1) ReturnToRecoveryPoint(info);
}

}  // namespace

bool DecodeFails(const std::uint8_t* data, std::uint32_t size) {
  jpeg_decompress_struct decoder{};  // zeroed: destroying it before creation is harmless
  ErrorTrap trap{};
  decoder.err = jpeg_std_error(&trap.manager);
  trap.manager.error_exit = ReturnToRecoveryPoint;
  trap.manager.emit_message = OnMessage;
  if (setjmp(trap.recovery) != 0) {
    jpeg_destroy_decompress(&decoder);
    return true;
  }
  jpeg_create_decompress(&decoder);
  jpeg_mem_src(&decoder, data, size);
  jpeg_read_header(&decoder, TRUE);
  jpeg_start_decompress(&decoder);
  JSAMPARRAY row = (*decoder.mem->alloc_sarray)(
      reinterpret_cast<j_common_ptr>(&decoder), JPOOL_IMAGE,
      decoder.output_width * static_cast<JDIMENSION>(decoder.output_components), 1);
  while (decoder.output_scanline < decoder.output_height) jpeg_read_scanlines(&decoder, row, 1);
  jpeg_finish_decompress(&decoder);
  jpeg_destroy_decompress(&decoder);
  return false;
}

}  // namespace kz
