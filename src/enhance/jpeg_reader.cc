// Decoding untrusted JPEG bytes with libjpeg. Each step that calls into libjpeg runs in its own
// small member function with its own setjmp, holding only trivially destructible locals, because a
// longjmp over a destructor is undefined behaviour; image-sized memory is allocated between the
// steps, never inside them.
//
// Warning policy: a libjpeg warning (level -1) means corrupt data. The first warning that arises
// while a scan's entropy-coded data is being read marks where clean data ends: the iMCU row the
// entropy decoder was working on (cinfo->input_iMCU_row) and every row below it are damaged.
// Counting from the input side rather than from output_scanline matters, because the output lags
// the entropy decoder by up to two iMCU rows (context rows of the upsampler) and, in progressive
// and other multi-scan files, all input is read before the first row comes out. Warnings about
// headers, or about junk after the last row, damage no rows. A fatal error inside the data counts
// like a warning there. A progressive file's rows are clean only with every coefficient complete.
#include "enhance/jpeg_reader.h"

#include <jerror.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>

namespace kz::enhance {
namespace {

struct Trap {
  jpeg_error_mgr mgr;  // first: libjpeg hands back a pointer to it
  std::jmp_buf jump;
  bool in_data = false;  // a scan's entropy-coded data is being read
  bool damaged = false;
  JDIMENSION damaged_imcu_row = 0;
  bool damaged_in_first_dc_pass = false;
  std::uint32_t damaged_scan_components = 0;
  std::uint64_t extraneous = 0;
};

std::uint32_t ScanComponents(const jpeg_decompress_struct& cinfo) {
  std::uint32_t mask = 0;
  for (int i = 0; i < cinfo.comps_in_scan; ++i) {
    const int index = cinfo.cur_comp_info[i]->component_index;
    if (index >= 0 && index < 32) mask |= 1u << index;
  }
  return mask;
}

Trap* TrapOf(j_common_ptr cinfo) {
  return reinterpret_cast<Trap*>(cinfo->err);
}

void NoteDamage(j_common_ptr common) {
  Trap* trap = TrapOf(common);
  if (trap->damaged || !trap->in_data) return;
  auto* cinfo = reinterpret_cast<j_decompress_ptr>(common);
  if (cinfo->input_iMCU_row >= cinfo->total_iMCU_rows) return;
  trap->damaged = true;
  trap->damaged_imcu_row = cinfo->input_iMCU_row;
  trap->damaged_in_first_dc_pass = cinfo->Ss == 0 && cinfo->Ah == 0;
  trap->damaged_scan_components = ScanComponents(*cinfo);
}

void OnMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;  // traces
  cinfo->err->num_warnings++;
  if (cinfo->err->msg_code == JWRN_EXTRANEOUS_DATA && cinfo->err->msg_parm.i[0] > 0) {
    TrapOf(cinfo)->extraneous += static_cast<unsigned>(cinfo->err->msg_parm.i[0]);
  }
  // The Huffman decoder reads a few bytes ahead of the bits it needs, so the end of the bytes
  // shows up one MCU early, and also at the very end of a file that merely lacks its EOI marker.
  // When bits are really missing, it says so itself (JWRN_HIT_MARKER). The arithmetic decoder
  // does not, so there the end of the bytes is the mark.
  if (cinfo->err->msg_code == JWRN_JPEG_EOF && cinfo->is_decompressor &&
      !reinterpret_cast<j_decompress_ptr>(cinfo)->arith_code) {
    return;
  }
  NoteDamage(cinfo);
}

[[noreturn]] void OnError(j_common_ptr cinfo) {
  NoteDamage(cinfo);
  std::longjmp(TrapOf(cinfo)->jump, 1);
}

ColorModel ModelOf(J_COLOR_SPACE space) {
  switch (space) {
    case JCS_GRAYSCALE:
      return ColorModel::kGray;
    case JCS_YCbCr:
      return ColorModel::kYCbCr;
    case JCS_RGB:
      return ColorModel::kRgb;
    case JCS_CMYK:
      return ColorModel::kCmyk;
    case JCS_YCCK:
      return ColorModel::kYcck;
    default:
      return ColorModel::kOther;
  }
}

class Session {
 public:
  Session() {
    cinfo_.err = jpeg_std_error(&trap_.mgr);
    trap_.mgr.error_exit = OnError;
    trap_.mgr.emit_message = OnMessage;
  }
  ~Session() {
    if (created_) jpeg_destroy_decompress(&cinfo_);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  bool Open(const std::uint8_t* data, std::size_t length) {
    if (setjmp(trap_.jump)) return false;
    jpeg_create_decompress(&cinfo_);
    created_ = true;
    cinfo_.mem->max_memory_to_use = kMaxDecoderMemory;
    jpeg_mem_src(&cinfo_, data, static_cast<unsigned long>(length));
    if (jpeg_read_header(&cinfo_, TRUE) != JPEG_HEADER_OK) return false;
    // A later frame header may overwrite num_components with a count of its own (and be refused
    // only then); the per-component tables were made for this frame's count.
    frame_components_ = cinfo_.num_components;
    return true;
  }

  bool Start(const DecodeOptions& options) {
    if (setjmp(trap_.jump)) return false;
    multi_scan_ = jpeg_has_multiple_scans(&cinfo_);
    cinfo_.out_color_space =
        options.keep_stored_space ? cinfo_.jpeg_color_space : options.out_space;
    cinfo_.scale_num = 1;
    cinfo_.scale_denom = static_cast<unsigned>(options.scale_denom);
    cinfo_.dct_method = JDCT_ISLOW;
    cinfo_.buffered_image = multi_scan_;
    NoteScanComponents();
    jpeg_start_decompress(&cinfo_);
    trap_.in_data = true;  // read_header stopped at the first scan's data
    return true;
  }

  // Multi-scan files: reads every scan into libjpeg's coefficient buffer.
  bool ConsumeScans(bool stop_at_damage) {
    if (setjmp(trap_.jump)) return false;
    int scans = 1;
    for (;;) {
      if (stop_at_damage && trap_.damaged) return true;
      switch (jpeg_consume_input(&cinfo_)) {
        case JPEG_REACHED_SOS:
          if (++scans > kMaxScans) return false;
          NoteScanComponents();
          trap_.in_data = true;
          break;
        case JPEG_SCAN_COMPLETED:
          trap_.in_data = false;
          if (!trap_.damaged && cinfo_.Ss == 0 && cinfo_.Ah == 0) {
            dc_done_ |= ScanComponents(cinfo_);
          }
          break;
        case JPEG_REACHED_EOI:
        case JPEG_SUSPENDED:  // cannot happen with a memory source, which fakes an EOI at the end
          trap_.in_data = false;
          return true;
        default:
          break;
      }
    }
  }

  bool StartOutput() {
    if (setjmp(trap_.jump)) return false;
    return jpeg_start_output(&cinfo_, cinfo_.input_scan_number) == TRUE;
  }

  // Reads output rows into rows (row_stride bytes apart; stride 0 reuses the first row) until
  // limit rows are out or, with stop_at_damage, the rows still clean are out.
  bool ReadRows(std::uint8_t* rows, std::size_t row_stride, bool stop_at_damage) {
    if (setjmp(trap_.jump)) return false;
    while (cinfo_.output_scanline < cinfo_.output_height) {
      if (stop_at_damage && trap_.damaged && cinfo_.output_scanline >= CleanOutputRows()) {
        return true;
      }
      JSAMPROW row = rows + row_stride * cinfo_.output_scanline;
      jpeg_read_scanlines(&cinfo_, &row, 1);
    }
    if (!multi_scan_) trap_.in_data = false;
    return true;
  }

  // Sequential files: reads the markers after the last row up to the end of the data. A fault
  // there damages no row, so it only ends the reading.
  void ReadToEnd() {
    if (setjmp(trap_.jump)) return;
    for (int markers = 0; markers < kMaxScans; ++markers) {
      const int status = jpeg_consume_input(&cinfo_);
      if (status == JPEG_REACHED_EOI || status == JPEG_SUSPENDED) break;
    }
  }

  // Single-scan files: reads the whole scan into libjpeg's coefficient buffer.
  jvirt_barray_ptr* ReadCoefficients() {
    if (setjmp(trap_.jump)) return nullptr;
    EndDataWithScan();
    NoteScanComponents();
    trap_.in_data = true;  // read_header stopped at the first scan's data
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&cinfo_);
    trap_.in_data = false;
    return arrays;
  }

  // libjpeg reads a file's blocks on to its EOI, and a fault in what follows the scan (junk, an
  // odd marker) would end the read after every block is in and lose them all. So the data ends
  // at the first marker after the scan's start other than a restart marker: libjpeg's memory
  // source puts an EOI of its own there.
  void EndDataWithScan() {
    jpeg_source_mgr* src = cinfo_.src;
    const JOCTET* data = src->next_input_byte;
    for (std::size_t i = 0; i + 1 < src->bytes_in_buffer; ++i) {
      if (data[i] != 0xFF) continue;
      const JOCTET next = data[i + 1];
      // A stuffed zero, a fill byte, or a restart marker belongs to the scan.
      if (next == 0x00 || next == 0xFF || (next >= JPEG_RST0 && next <= JPEG_RST0 + 7)) continue;
      src->bytes_in_buffer = i;
      return;
    }
  }

  // Copies what the analysis keeps of each block of one component into grid, which is sized.
  bool CopyBlocks(jvirt_barray_ptr array, BlockGrid& grid) {
    if (setjmp(trap_.jump)) return false;
    std::array<float, DCTSIZE2> quant{};
    std::copy(grid.quant.begin(), grid.quant.end(), quant.begin());
    for (int y = 0; y < grid.height; ++y) {
      JBLOCKARRAY row = cinfo_.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&cinfo_),
                                                       array, static_cast<JDIMENSION>(y), 1, FALSE);
      for (int x = 0; x < grid.width; ++x) {
        const JCOEF* block = row[0][x];
        // Eight running sums, which the compiler keeps in one vector register.
        std::array<float, 8> sums{};
        for (int k = 0; k < DCTSIZE2; k += 8) {
          for (int j = 0; j < 8; ++j) {
            const float v =
                static_cast<float>(block[k + j]) * quant[static_cast<std::size_t>(k + j)];
            sums[static_cast<std::size_t>(j)] += v * v;
          }
        }
        float sum = 0;
        for (const float part : sums) sum += part;
        const std::size_t i = static_cast<std::size_t>(y) * grid.width + x;
        grid.norm[i] = std::sqrt(sum);
      }
    }
    return true;
  }

  std::uint64_t extraneous() const { return trap_.extraneous; }
  int frame_components() const { return frame_components_; }

  // Rows of the picture, in its own size, that decoded cleanly.
  int CleanRows(bool completed) const {
    const int height = static_cast<int>(cinfo_.image_height);
    int clean = height;
    if (trap_.damaged) {
      const std::uint64_t imcu_height = std::uint64_t{1} * cinfo_.max_v_samp_factor * DCTSIZE;
      clean =
          static_cast<int>(std::min<std::uint64_t>(height, imcu_height * trap_.damaged_imcu_row));
      // Smooth chroma upsampling blends the last row above the damage with the chroma below it.
      if (clean > 0 && cinfo_.do_fancy_upsampling && VerticallySubsampled()) --clean;
    } else if (!completed) {
      clean = (!multi_scan_ && cinfo_.input_iMCU_row >= cinfo_.total_iMCU_rows) ? height : 0;
    }
    // A component that no scan ever reached has no picture at all.
    for (int c = 0; c < frame_components_; ++c) {
      if (!(dc_seen_ & (1u << c))) clean = 0;
    }
    // A progressive file shows its picture as the intact file would only once every coefficient
    // has all its bits. libjpeg records a scan's bits when the scan starts, so after a cut
    // inside the last scan the rows above the cut are complete; after any other cut, no row is.
    if (cinfo_.progressive_mode && cinfo_.coef_bits != nullptr) {
      for (int c = 0; c < frame_components_; ++c) {
        for (int k = 0; k < DCTSIZE2; ++k) {
          if (cinfo_.coef_bits[c][k] != 0) return 0;
        }
      }
    }
    return clean;
  }

  int DamageRow() const {
    const int height = static_cast<int>(cinfo_.image_height);
    if (!trap_.damaged) return height;
    const std::uint64_t imcu_height = std::uint64_t{1} * cinfo_.max_v_samp_factor * DCTSIZE;
    return static_cast<int>(std::min<std::uint64_t>(height, imcu_height * trap_.damaged_imcu_row));
  }

  // A component's first DC pass complete gives it every row; one cut short, the rows above the
  // damage; one never started, none.
  int CoarseRows(bool completed) const {
    if (!cinfo_.progressive_mode) return CleanRows(completed);
    int rows = static_cast<int>(cinfo_.image_height);
    for (int c = 0; c < frame_components_; ++c) {
      const std::uint32_t bit = 1u << c;
      if (dc_done_ & bit) continue;
      const bool cut_in_pass =
          trap_.damaged && trap_.damaged_in_first_dc_pass && (trap_.damaged_scan_components & bit);
      rows = std::min(rows, cut_in_pass ? DamageRow() : 0);
    }
    return rows;
  }

  JDIMENSION CleanOutputRows() const {
    const auto clean = static_cast<std::uint64_t>(CleanRows(true));
    if (clean >= cinfo_.image_height) return cinfo_.output_height;
    return static_cast<JDIMENSION>(clean / cinfo_.scale_denom);
  }

  jpeg_decompress_struct& cinfo() { return cinfo_; }
  bool multi_scan() const { return multi_scan_; }

 private:
  bool VerticallySubsampled() const {
    for (int c = 0; c < frame_components_; ++c) {
      if (cinfo_.comp_info[c].v_samp_factor < cinfo_.max_v_samp_factor) return true;
    }
    return false;
  }

  void NoteScanComponents() {
    // Only scans with DC coefficients give a component its picture.
    if (cinfo_.Ss == 0) dc_seen_ |= ScanComponents(cinfo_);
  }

  jpeg_decompress_struct cinfo_{};
  Trap trap_{};
  bool created_ = false;
  bool multi_scan_ = false;
  int frame_components_ = 0;  // at most MAX_COMPONENTS (10), which the first scan checked
  std::uint32_t dc_seen_ = 0;
  std::uint32_t dc_done_ = 0;  // components whose first DC pass ended before any damage
};

void TakeHeader(const jpeg_decompress_struct& cinfo, DecodeResult& result) {
  result.width = static_cast<int>(cinfo.image_width);
  result.height = static_cast<int>(cinfo.image_height);
  result.color = ModelOf(cinfo.jpeg_color_space);
  result.components = cinfo.num_components;
  result.multi_scan = cinfo.progressive_mode || cinfo.comps_in_scan < cinfo.num_components;
  result.restart_interval = static_cast<int>(cinfo.restart_interval);
  for (int c = 0; c < std::min(cinfo.num_components, 4); ++c) {
    result.h_samp[c] = cinfo.comp_info[c].h_samp_factor;
    result.v_samp[c] = cinfo.comp_info[c].v_samp_factor;
  }
  const int table = cinfo.comp_info[0].quant_tbl_no;
  if (table >= 0 && table < NUM_QUANT_TBLS && cinfo.quant_tbl_ptrs[table] != nullptr) {
    std::copy_n(cinfo.quant_tbl_ptrs[table]->quantval, 64, result.luma_quant.begin());
    result.has_luma_quant = true;
  }
}

// What a decode that ended, well (ok) or not, found.
void TakeOutcome(Session& session, bool ok, DecodeResult& result) {
  result.decoded = ok;
  result.extraneous_bytes = session.extraneous();
  result.warnings = static_cast<int>(session.cinfo().err->num_warnings);
  result.clean_rows = session.CleanRows(ok);
  result.damage_row = session.DamageRow();
  result.coarse_rows = session.CoarseRows(ok);
}

// The blocks of a single-scan file, sized between the steps that call into libjpeg.
void ReadBlocks(Session& session, DecodeResult& result) {
  jvirt_barray_ptr* arrays = session.ReadCoefficients();
  bool ok = arrays != nullptr;
  const jpeg_decompress_struct& cinfo = session.cinfo();
  const int components = std::min(session.frame_components(), cinfo.num_components);
  if (ok) result.blocks.resize(static_cast<std::size_t>(components));
  for (int c = 0; ok && c < components; ++c) {
    const jpeg_component_info& info = cinfo.comp_info[c];
    BlockGrid& grid = result.blocks[static_cast<std::size_t>(c)];
    grid.width = static_cast<int>(info.width_in_blocks);
    grid.height = static_cast<int>(info.height_in_blocks);
    grid.h_samp = info.h_samp_factor;
    grid.v_samp = info.v_samp_factor;
    if (info.quant_table != nullptr) {
      std::copy_n(info.quant_table->quantval, DCTSIZE2, grid.quant.begin());
    }
    const std::size_t count = std::size_t{info.width_in_blocks} * info.height_in_blocks;
    grid.norm.assign(count, 0.0f);
    ok = session.CopyBlocks(arrays[c], grid);
  }
  if (!ok) result.blocks.clear();
  TakeOutcome(session, ok, result);
}

}  // namespace

DecodeResult DecodeJpeg(const std::uint8_t* data, std::size_t length,
                        const DecodeOptions& options) {
  DecodeResult result;
  if (data == nullptr || length == 0) return result;
  Session session;
  if (!session.Open(data, length)) return result;
  jpeg_decompress_struct& cinfo = session.cinfo();
  TakeHeader(cinfo, result);
  const std::uint64_t pixels = std::uint64_t{cinfo.image_width} * cinfo.image_height;
  if (pixels == 0 || pixels > options.max_pixels) return result;
  result.header_ok = true;
  if (options.header_only) return result;
  if (options.want_blocks) {
    if (!result.multi_scan) ReadBlocks(session, result);
    return result;
  }

  bool ok = session.Start(options);
  if (ok) result.output_height = static_cast<int>(cinfo.output_height);
  if (ok && session.multi_scan()) {
    ok = session.ConsumeScans(options.stop_at_damage);
    ok = ok && (!options.want_pixels || session.StartOutput());
  }
  if (ok && (options.want_pixels || !session.multi_scan())) {
    Plane8& image = result.image;
    image.width = static_cast<int>(cinfo.output_width);
    image.height = static_cast<int>(cinfo.output_height);
    image.channels = cinfo.output_components;
    const std::size_t stride = std::size_t{cinfo.output_width} * cinfo.output_components;
    if (options.want_pixels) {
      image.pixels.assign(stride * image.height, 0);
      ok = session.ReadRows(image.pixels.data(), stride, options.stop_at_damage);
    } else {
      std::vector<std::uint8_t> row(stride);
      ok = session.ReadRows(row.data(), 0, options.stop_at_damage);
      image = Plane8{};
    }
  }
  if (ok && options.read_to_end && !session.multi_scan() &&
      cinfo.output_scanline >= cinfo.output_height) {
    session.ReadToEnd();
  }
  TakeOutcome(session, ok, result);
  if (options.want_pixels) {
    const auto kept = std::min<std::size_t>(result.image.height, session.CleanOutputRows());
    if (!ok && session.multi_scan()) {
      result.image = Plane8{};  // the output stage never ran
    } else if (options.stop_at_damage || !ok) {
      const auto out = ok ? kept : std::min<std::size_t>(kept, cinfo.output_scanline);
      result.image.height = static_cast<int>(out);
      result.image.pixels.resize(out * result.image.width * result.image.channels);
    }
  }
  return result;
}

}  // namespace kz::enhance
