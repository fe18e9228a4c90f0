// The decode that keeps the library's first message. As in jpeg_decode.cc, everything alive
// between setjmp and longjmp is a C struct, so no destructor is skipped, and the outcome becomes
// a value before any C++ object is made from it.
#include "analyzers/jpeg_decode_report.h"

#include <csetjmp>
#include <cstdio>
// clang-format off: jpeglib.h needs FILE and size_t declared before it
#include <jerror.h>
#include <jpeglib.h>
// clang-format on

#include "analyzers/jpeg_scanlines.h"

namespace kz {
namespace {

struct ReportTrap {
  jpeg_error_mgr manager;  // first, so the library's err pointer leads back to the trap
  std::jmp_buf recovery;
  char firstMessage[JMSG_LENGTH_MAX];
  int firstCode;
};

[[noreturn]] void Stop(j_common_ptr info) {
  auto* trap = reinterpret_cast<ReportTrap*>(info->err);
  if (trap->firstMessage[0] == '\0') {
    (*info->err->format_message)(info, trap->firstMessage);
    trap->firstCode = info->err->msg_code;
  }
  std::longjmp(trap->recovery, 1);
}

// Every warning is damage (level -1), as in the decode test; traces are ignored.
void OnMessage(j_common_ptr info, int level) {
  if (level == -1) Stop(info);
}

constexpr std::size_t kChunk = 1 << 16;

struct StreamSource {
  jpeg_source_mgr manager;  // first, so the library's src pointer leads back here
  JpegByteSource* bytes;
  JOCTET chunk[kChunk];
};

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

boolean FillInput(j_decompress_ptr decoder) {
  auto* source = reinterpret_cast<StreamSource*>(decoder->src);
  std::size_t count = source->bytes->Fill(source->chunk, kChunk);
  if (count == 0) {
    // The stream ended before the picture did: the library's own premature-end warning, then a
    // fake end marker, as its file source does.
    WARNMS(decoder, JWRN_JPEG_EOF);
    source->chunk[0] = 0xFF;
    source->chunk[1] = JPEG_EOI;
    count = 2;
  }
  source->manager.next_input_byte = source->chunk;
  source->manager.bytes_in_buffer = count;
  return TRUE;
}

void SkipInput(j_decompress_ptr decoder, long count) {
  jpeg_source_mgr* const manager = decoder->src;
  while (count > static_cast<long>(manager->bytes_in_buffer)) {
    count -= static_cast<long>(manager->bytes_in_buffer);
    FillInput(decoder);
  }
  if (count > 0) {
    manager->next_input_byte += count;
    manager->bytes_in_buffer -= static_cast<std::size_t>(count);
  }
}

using AttachSource = void (*)(j_decompress_ptr decoder, void* context);

JpegDecodeReport Decode(AttachSource attach, void* context) {
  jpeg_decompress_struct decoder{};  // zeroed: destroying it before creation is harmless
  ReportTrap trap{};
  decoder.err = jpeg_std_error(&trap.manager);
  trap.manager.error_exit = Stop;
  trap.manager.emit_message = OnMessage;
  if (setjmp(trap.recovery) != 0) {
    jpeg_destroy_decompress(&decoder);
    JpegDecodeReport report;
    report.outcome = trap.firstCode == JERR_NO_BACKING_STORE ? JpegDecodeOutcome::kTooLarge
                                                             : JpegDecodeOutcome::kFailed;
    report.firstMessage = trap.firstMessage;
    return report;
  }
  jpeg_create_decompress(&decoder);
  decoder.mem->max_memory_to_use = static_cast<long>(kDecodeMemoryLimit);
  attach(&decoder, context);
  jpeg_read_header(&decoder, TRUE);
  // Only the marker reader and the entropy decoder warn, and they read every byte at any output
  // size; an eighth of the size spares the inverse transform, upsampling and colour conversion.
  decoder.scale_num = 1;
  decoder.scale_denom = 8;
  ReadEveryScanline(decoder);
  jpeg_destroy_decompress(&decoder);
  return {};
}

struct Memory {
  const std::uint8_t* data;
  std::size_t size;
};

}  // namespace

JpegDecodeReport DecodeWithReport(const std::uint8_t* data, std::size_t size) {
  Memory memory{data, size};
  return Decode(
      [](j_decompress_ptr decoder, void* context) {
        const auto* m = static_cast<const Memory*>(context);
        jpeg_mem_src(decoder, m->data, static_cast<unsigned long>(m->size));
      },
      &memory);
}

JpegDecodeReport DecodeWithReport(JpegByteSource& bytes) {
  return Decode(
      [](j_decompress_ptr decoder, void* context) {
        auto* source = static_cast<StreamSource*>((*decoder->mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(decoder), JPOOL_PERMANENT, sizeof(StreamSource)));
        source->bytes = static_cast<JpegByteSource*>(context);
        source->manager.init_source = InitSource;
        source->manager.fill_input_buffer = FillInput;
        source->manager.skip_input_data = SkipInput;
        source->manager.resync_to_restart = jpeg_resync_to_restart;
        source->manager.term_source = TermSource;
        source->manager.bytes_in_buffer = 0;
        source->manager.next_input_byte = nullptr;
        decoder->src = &source->manager;
      },
      &bytes);
}

}  // namespace kz
