// Encoding with libjpeg into memory that libjpeg itself grows with malloc, so that no C++
// allocation (and no exception) happens inside a libjpeg callback. As in the reader, each libjpeg
// step sits in a small function with its own setjmp and only trivially destructible locals.
#include "enhance/jpeg_writer.h"

#include <csetjmp>
#include <cstdlib>
#include <cstring>

namespace kz::enhance {
namespace {

struct Trap {
  jpeg_error_mgr mgr;  // first: libjpeg hands back a pointer to it
  std::jmp_buf jump;
};

[[noreturn]] void OnError(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<Trap*>(cinfo->err)->jump, 1);
}

void Silent(j_common_ptr, int) {}

class Encoder {
 public:
  Encoder() {
    cinfo_.err = jpeg_std_error(&trap_.mgr);
    trap_.mgr.error_exit = OnError;
    trap_.mgr.emit_message = Silent;
  }
  ~Encoder() {
    if (created_) jpeg_destroy_compress(&cinfo_);
    std::free(buffer_);  // after destroy: the destination may still have grown it
  }
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  bool Encode(const Plane8& image, const EncodeOptions& options) {
    if (setjmp(trap_.jump)) return false;
    jpeg_create_compress(&cinfo_);
    created_ = true;
    jpeg_mem_dest(&cinfo_, &buffer_, &size_);
    cinfo_.image_width = static_cast<JDIMENSION>(image.width);
    cinfo_.image_height = static_cast<JDIMENSION>(image.height);
    cinfo_.input_components = image.channels;
    cinfo_.in_color_space = options.space;
    jpeg_set_defaults(&cinfo_);
    jpeg_set_colorspace(&cinfo_, options.space);
    jpeg_set_quality(&cinfo_, options.quality, TRUE);
    cinfo_.optimize_coding = TRUE;
    cinfo_.dct_method = JDCT_ISLOW;
    for (int c = 0; c < cinfo_.num_components && c < 4; ++c) {
      if (options.h_samp[c] > 0 && options.v_samp[c] > 0) {
        cinfo_.comp_info[c].h_samp_factor = options.h_samp[c];
        cinfo_.comp_info[c].v_samp_factor = options.v_samp[c];
      }
    }
    cinfo_.write_JFIF_header = options.write_jfif ? TRUE : FALSE;
    jpeg_start_compress(&cinfo_, TRUE);
    for (const AppSegment& segment : options.app_segments) {
      jpeg_write_marker(&cinfo_, segment.marker, segment.data.data(),
                        static_cast<unsigned>(segment.data.size()));
    }
    const std::size_t stride = static_cast<std::size_t>(image.width) * image.channels;
    while (cinfo_.next_scanline < cinfo_.image_height) {
      // libjpeg's row type is not const, but compression only reads the rows.
      auto* row = const_cast<JSAMPROW>(image.pixels.data() + stride * cinfo_.next_scanline);
      jpeg_write_scanlines(&cinfo_, &row, 1);
    }
    jpeg_finish_compress(&cinfo_);
    return true;
  }

  const unsigned char* data() const { return buffer_; }
  unsigned long size() const { return size_; }

 private:
  jpeg_compress_struct cinfo_{};
  Trap trap_{};
  bool created_ = false;
  unsigned char* buffer_ = nullptr;
  unsigned long size_ = 0;
};

}  // namespace

std::size_t EncodeJpeg(const Plane8& image, const EncodeOptions& options, std::uint8_t* target,
                       std::size_t capacity) {
  if (image.width <= 0 || image.height <= 0 || target == nullptr) return 0;
  Encoder encoder;
  if (!encoder.Encode(image, options) || encoder.size() == 0 || encoder.size() > capacity) {
    return 0;
  }
  std::memcpy(target, encoder.data(), encoder.size());
  return encoder.size();
}

std::vector<std::uint8_t> EncodeJpeg(const Plane8& image, const EncodeOptions& options) {
  if (image.width <= 0 || image.height <= 0) return {};
  Encoder encoder;
  if (!encoder.Encode(image, options)) return {};
  return std::vector<std::uint8_t>(encoder.data(), encoder.data() + encoder.size());
}

}  // namespace kz::enhance
