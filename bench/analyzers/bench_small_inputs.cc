// Time per picture for small hostile inputs: the JPEG or GIF check and the full repair search
// of every file of 64 KiB or less under the given folders (the corpus, fuzzing corpora), each
// in this process, as the service runs them. Prints the slowest inputs, the median, the 99th
// percentile and the maximum. A measurement, not a test: times on a shared machine move.
//   bench_small_inputs FOLDER...
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "analyzers/gif_analyzer.h"
#include "analyzers/jpg_analyzer.h"

namespace {

struct Timed {
  double milliseconds;
  std::string path;
};

double TimeOf(const std::vector<std::uint8_t>& bytes, kz::IImgAnalyzer& analyzer,
              std::vector<std::uint8_t>& output) {
  const auto start = std::chrono::steady_clock::now();
  const auto length = static_cast<std::int64_t>(bytes.size());
  analyzer.CheckData(bytes.data(), length);
  std::int64_t outputSize = static_cast<std::int64_t>(output.size());
  std::int32_t enlarge = 0;
  analyzer.RepairData(bytes.data(), length, output.data(), &outputSize, &enlarge, 1);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

}  // namespace

int main(int argc, char** argv) {
  kz::CJPGAnalyzer jpeg;
  kz::CGIFAnalyzer gif(nullptr);
  std::vector<std::uint8_t> output(1 << 20);
  std::vector<Timed> times;
  for (int i = 1; i < argc; ++i) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[i])) {
      if (!entry.is_regular_file() || entry.file_size() > (64u << 10)) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                            std::istreambuf_iterator<char>());
      // Every input goes to both analyzers: a fuzzed file's name says nothing of its kind.
      times.push_back({TimeOf(bytes, jpeg, output), "jpeg " + entry.path().string()});
      times.push_back({TimeOf(bytes, gif, output), "gif  " + entry.path().string()});
    }
  }
  if (times.empty()) {
    std::fprintf(stderr, "bench_small_inputs: no input of 64 KiB or less\n");
    return 1;
  }
  std::sort(times.begin(), times.end(),
            [](const Timed& a, const Timed& b) { return a.milliseconds > b.milliseconds; });
  for (std::size_t i = 0; i < std::min<std::size_t>(5, times.size()); ++i)
    std::printf("%9.2f ms  %s\n", times[i].milliseconds, times[i].path.c_str());
  const auto at = [&](double share) {
    return times[static_cast<std::size_t>(share * static_cast<double>(times.size() - 1))]
        .milliseconds;
  };
  std::printf("%zu check+repair runs: median %.3f ms, 99th percentile %.3f ms, max %.2f ms\n",
              times.size(), at(0.5), at(0.01), times.front().milliseconds);
  return 0;
}
