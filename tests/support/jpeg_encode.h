// One libjpeg encoder for every test and benchmark that makes its own JPEG fixtures.
#pragma once

#include <cstdint>
#include <vector>

namespace kz::test {

struct JpegEncodeOptions {
  int quality = 75;
  bool jfifHeader = true;  // false: no APP0 segment, the stream starts with DQT
  bool progressive = false;
  bool subsample = true;  // 4:2:0 for colour; false keeps every chroma sample
};

// Encodes width x height pixels of `channels` interleaved samples each: 1 grey, 3 RGB, 4 CMYK.
std::vector<std::uint8_t> EncodeJpegPixels(const std::uint8_t* pixels, int width, int height,
                                           int channels, const JpegEncodeOptions& options);

}  // namespace kz::test
