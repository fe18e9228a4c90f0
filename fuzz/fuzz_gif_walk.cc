// Fuzz target: the GIF check and repair on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "analyzers/gif_analyzer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  static kz::CGIFAnalyzer analyzer(nullptr);
  const auto length = static_cast<std::int64_t>(size);
  analyzer.CheckData(data, length);
  std::vector<std::uint8_t> output(size + 1);
  std::int64_t outputSize = static_cast<std::int64_t>(output.size());
  std::int32_t enlarge = 1;
  if (analyzer.RepairData(data, length, output.data(), &outputSize, &enlarge, 1)) {
    unsigned sum = 0;  // touch every byte written, so uninitialised output shows
    for (std::int64_t i = 0; i < outputSize; ++i) sum += output[static_cast<std::size_t>(i)];
    if (outputSize > length + 1 || enlarge != 0) __builtin_trap();
    (void)sum;
  }
  return 0;
}
