// One libjpeg encoder and one counting decoder for the tests and benchmarks that make or check
// JPEG fixtures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kz::test {

// One scan of a progressive script: one component (or every one, for a DC scan, with -1), the
// band Ss..Se and the successive-approximation bits Ah and Al.
struct JpegScan {
  int component = -1;
  int Ss = 0, Se = 0, Ah = 0, Al = 0;
};

struct JpegEncodeOptions {
  int quality = 75;
  bool jfifHeader = true;  // false: no APP0 segment, the stream starts with DQT
  bool progressive = false;
  bool subsample = true;  // 4:2:0 for colour; false keeps every chroma sample
  bool arithmetic = false;
  int restart_rows = 0;  // a restart marker every this many MCU rows; 0 for none
};

// Encodes width x height pixels of `channels` interleaved samples each: 1 grey, 3 RGB, 4 CMYK.
// `scans`, when not empty, is the progressive script, instead of libjpeg's.
std::vector<std::uint8_t> EncodeJpegPixels(const std::uint8_t* pixels, int width, int height,
                                           int channels, const JpegEncodeOptions& options,
                                           const std::vector<JpegScan>& scans = {});

// A sequential file re-encoded with one quantised coefficient of one block (by zigzag index, in
// steps) set to value and every other as it was: what a misread symbol that the decoder got over
// inside that block leaves. Empty when libjpeg cannot read the file.
std::vector<std::uint8_t> SetJpegCoefficient(const std::vector<std::uint8_t>& jpeg, int component,
                                             int block_row, int block_column, int zigzag,
                                             int value);

struct DecodedJpeg {
  int width = 0;
  int height = 0;
  int warnings = 0;  // libjpeg's corrupt-data warnings; 0 for a clean decode
};

// Decodes the whole picture; nullopt when libjpeg cannot read it at all. Prints nothing.
std::optional<DecodedJpeg> DecodeJpeg(const void* data, std::size_t size);

}  // namespace kz::test
