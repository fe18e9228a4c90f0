// Fuzz target: the JPEG check, the header walk and both repair searches on arbitrary bytes, and
// the decode test at both scales.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "analyzers/jpeg_decode.h"
#include "analyzers/jpeg_header.h"
#include "analyzers/jpg_analyzer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Small inputs keep each run short; the decoder's memory grows with the declared frame size,
  // which fuzzed headers make huge.
  if (size > (256u << 10)) return 0;
  static kz::CJPGAnalyzer analyzer;
  const auto length = static_cast<std::int64_t>(size);
  analyzer.CheckData(data, length, kz::CheckOptions{});
  // The decode test runs at 1/8 scale because the verdict is the full-size decode's.
  const auto size32 = static_cast<std::uint32_t>(size);
  if (kz::DecodeFails(data, size32, kz::DecodeScale::kEighth) !=
      kz::DecodeFails(data, size32, kz::DecodeScale::kFull))
    __builtin_trap();
  kz::ParseJpegHeader(data, length);
  std::vector<std::uint8_t> output(size + 1);
  for (const std::int32_t fullSearch : {1, 0}) {
    std::int64_t outputSize = static_cast<std::int64_t>(output.size());
    std::int32_t enlarge = 1;
    if (!analyzer.RepairData(data, length, output.data(), &outputSize, &enlarge, fullSearch))
      continue;
    if (outputSize > length) __builtin_trap();
    if (kz::DecodeFails(output.data(), static_cast<std::uint32_t>(outputSize))) __builtin_trap();
  }
  return 0;
}
