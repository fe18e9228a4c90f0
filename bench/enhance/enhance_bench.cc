// Time of one enlargement of a camera-thumbnail-sized and a VGA-sized picture, by the library and,
// as the peer in the same run, by its Lanczos-3 alone; each with its seconds per output
// megapixel. The pictures are made here (smooth waves with detail, encoded at quality 90) so that
// the benchmark needs no files; JPEG files named on the command line are timed as well
// (scripts/measure_enhance.sh passes corpus pictures).
#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "enhance/enlarge.h"
#include "enhance/jpeg_reader.h"
#include "enhance/jpeg_writer.h"

namespace {

std::vector<std::uint8_t> MakeJpeg(int width, int height) {
  kz::enhance::Plane8 image{width, height, 3, {}};
  image.pixels.resize(static_cast<std::size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * width + x) * 3];
      p[0] = static_cast<std::uint8_t>(128 + 100 * std::sin(x * 0.05) * std::cos(y * 0.07));
      p[1] = static_cast<std::uint8_t>(128 + 20 * std::sin(x * 0.3));
      p[2] = static_cast<std::uint8_t>(128 + 20 * std::cos(y * 0.2));
    }
  }
  std::vector<std::uint8_t> file(static_cast<std::size_t>(width) * height * 4 + 4096);
  const std::size_t n = kz::enhance::EncodeJpeg(image, {.quality = 90}, file.data(), file.size());
  file.resize(n);
  return file;
}

void Enlarge(benchmark::State& state, const std::vector<std::uint8_t>& source,
             kz::enhance::EnlargeMethod method) {
  std::vector<std::uint8_t> target(source.size() * 16 + (1 << 20));
  const kz::enhance::DecodeResult header = kz::enhance::DecodeJpeg(
      source.data(), source.size(), kz::enhance::DecodeOptions{.header_only = true});
  for (auto _ : state) {
    const std::size_t n = kz::enhance::EnlargeJpeg(source.data(), source.size(), target.data(),
                                                   target.size(), method);
    if (n == 0) state.SkipWithError("enlargement failed");
    benchmark::DoNotOptimize(n);
  }
  // Seconds per output megapixel.
  state.counters["s/MP"] = benchmark::Counter(
      4.0 * header.width * header.height / 1e6,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Enlarge(benchmark::State& state) {
  Enlarge(state, MakeJpeg(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))),
          kz::enhance::EnlargeMethod::kLearned);
}
void BM_EnlargeLanczos3(benchmark::State& state) {
  Enlarge(state, MakeJpeg(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))),
          kz::enhance::EnlargeMethod::kLanczos3);
}
BENCHMARK(BM_Enlarge)->Args({160, 120})->Args({640, 480})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnlargeLanczos3)->Args({160, 120})->Args({640, 480})->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>()};
    for (const auto& [name, method] :
         {std::pair{"BM_EnlargeFile/", kz::enhance::EnlargeMethod::kLearned},
          std::pair{"BM_EnlargeLanczos3File/", kz::enhance::EnlargeMethod::kLanczos3}}) {
      benchmark::RegisterBenchmark(
          (name + std::string(argv[i])).c_str(),
          [file, method](benchmark::State& state) { Enlarge(state, file, method); })
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
