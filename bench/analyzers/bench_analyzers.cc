// Throughput of the analyzers' hot paths: the decode test on a camera-sized JPEG, the search for
// embedded streams over a full image buffer, and the GIF walk over a long animation.
//   bench_analyzers [--write-jpeg=PATH] [benchmark flags]
// --write-jpeg writes the decode benchmark's picture, so a peer decoder can be timed on it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "analyzers/gif_walk.h"
#include "analyzers/image_kind.h"
#include "analyzers/jpeg_decode.h"
#include "analyzers/jpeg_signatures.h"
#include "analyzers/jpg_analyzer.h"
#include "jpeg_encode.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A photo-like picture: smooth gradients with some grain, quality 90.
Bytes EncodePicture(int width, int height) {
  // The fixed seed makes the generator give the same grain, and so the same pixels, on each run,
  // which keeps timings of different runs comparable.
  std::mt19937 random(42);
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < 3; ++c) {
        // Integer gradients across x and y with a small offset per channel. At 6000x4000, x =
        // 3000, y = 2000 and c = 1 give 100 + 25 + 3 = 128, and the grain then adds 0 to 7.
        const int base = (x * 200 / width + y * 50 / height + c * 3);
        pixels[(static_cast<std::size_t>(y) * width + x) * 3 + c] =
            static_cast<std::uint8_t>(base + (random() & 7));
      }
    }
  }
  kz::test::JpegEncodeOptions options;
  options.quality = 90;
  return kz::test::EncodeJpegPixels(pixels.data(), width, height, 3, options);
}

// The function-local static is encoded on the first call and reused, so the decode benchmark and
// --write-jpeg share the very same bytes.
const Bytes& LargePicture() {
  static const Bytes picture = EncodePicture(6000, 4000);
  return picture;
}

void BM_DecodeFails_6000x4000(benchmark::State& state) {
  // Fetched before the loop, so a first call that still has to encode the picture is not timed.
  const Bytes& picture = LargePicture();
  for (auto _ : state) {
    const bool fails = kz::DecodeFails(picture.data(), static_cast<std::uint32_t>(picture.size()));
    if (fails) state.SkipWithError("the benchmark picture failed the decode test");
    benchmark::DoNotOptimize(fails);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * picture.size()));
  // 24.0 is 6000 x 4000 / 1e6 and must change with the picture's size. As a rate it is divided by
  // elapsed time: 10 iterations in 2 s show as 120 Mpixel/s.
  state.counters["Mpixel/s"] = benchmark::Counter(24.0 * static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeFails_6000x4000)->Unit(benchmark::kMillisecond)->UseRealTime();

// 50 MiB of noise with no start signature, then a thumbnail: the scan runs over the whole buffer.
const Bytes& SearchBuffer() {
  static const Bytes buffer = [] {
    const Bytes thumbnail = EncodePicture(160, 120);
    // The noise is shorter than the buffer by the thumbnail's length, so the two together fill
    // exactly ImageBufferSize bytes.
    Bytes data(static_cast<std::size_t>(kz::ImageBufferSize) - thumbnail.size());
    std::mt19937 random(7);
    for (auto& byte : data) byte = static_cast<std::uint8_t>(random());
    // Breaks up each FF D8 pair. The new D7 is neither FF nor D8, so no replacement can form
    // another pair, and none can straddle the join because the thumbnail itself begins with FF.
    for (std::size_t i = 0; i + 1 < data.size(); ++i) {
      if (data[i] == 0xFF && data[i + 1] == 0xD8) data[i + 1] = 0xD7;
    }
    data.insert(data.end(), thumbnail.begin(), thumbnail.end());
    return data;
  }();
  return buffer;
}

void BM_FindStartSignature_50MiB(benchmark::State& state) {
  const Bytes& data = SearchBuffer();
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        kz::FindStartSignature(data.data(), static_cast<std::int64_t>(data.size())));
  }
  // Counting the whole buffer per iteration holds only because the sole signature lies at its end;
  // one placed earlier would inflate the rate.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_FindStartSignature_50MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_JpegRepairFullSearch_50MiB(benchmark::State& state) {
  const Bytes& data = SearchBuffer();
  kz::CJPGAnalyzer analyzer;
  // The analyzer and the output buffer are made once, outside the loop, so allocating and zeroing
  // the buffer stays out of the figure.
  Bytes output(static_cast<std::size_t>(kz::ImageBufferSize));
  for (auto _ : state) {
    // Both values are passed by address, so they are set afresh for each pass and nothing a call
    // writes there becomes the next call's input.
    std::int64_t size = kz::ImageBufferSize;
    std::int32_t enlarge = 1;
    const bool ok = analyzer.RepairData(data.data(), static_cast<std::int64_t>(data.size()),
                                        output.data(), &size, &enlarge, 1);
    if (!ok) state.SkipWithError("the thumbnail was not found");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_JpegRepairFullSearch_50MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// 2000 frames of a control extension and a 20 KiB image each, about 40 MiB.
const Bytes& LargeAnimation() {
  static const Bytes gif = [] {
    Bytes data = {'G', 'I', 'F', '8', '9', 'a', 100, 0, 100, 0, 0xF7, 0, 0};
    // 768 bytes are the 256 three-byte entries of the global colour table that the flag byte 0xF7
    // announces; the two must agree or the walk would lose its place.
    data.resize(data.size() + 768, 0x20);
    const Bytes app = {0x21, 0xFF, 0x0B, 'N', 'E',  'T',  'S',  'C',  'A', 'P',
                       'E',  '2',  '.',  '0', 0x03, 0x01, 0x00, 0x00, 0x00};
    data.insert(data.end(), app.begin(), app.end());
    for (int frame = 0; frame < 2000; ++frame) {
      const Bytes control = {0x21, 0xF9, 0x04, 0x04, 0x0A, 0x00, 0x00, 0x00};
      data.insert(data.end(), control.begin(), control.end());
      const Bytes descriptor = {0x2C, 0, 0, 0, 0, 100, 0, 100, 0, 0, 0x08};
      data.insert(data.end(), descriptor.begin(), descriptor.end());
      // Each sub-block is a length byte of 255 and as many filler bytes, so 80 of them take 80 x
      // 256 = 20480 bytes. With the 8-byte control, the 11-byte descriptor and the final zero, a
      // frame is 20500 bytes.
      for (int block = 0; block < 80; ++block) {
        data.push_back(255);
        data.resize(data.size() + 255, static_cast<std::uint8_t>(block));
      }
      // A zero length ends the frame's chain of sub-blocks; without it the next frame's control
      // extension would be read as image data.
      data.push_back(0);
    }
    data.push_back(0x3B);
    return data;
  }();
  return gif;
}

// Shared body of the two GIF benchmarks, which differ just in the stream passed to the scan. The
// difference between their times is therefore the cost of the diagnostic lines.
void GifWalk(benchmark::State& state, std::FILE* diagnostics) {
  const Bytes& gif = LargeAnimation();
  for (auto _ : state) {
    bool damaged = false;
    benchmark::DoNotOptimize(kz::ScanGifBlocks(gif.data(), static_cast<std::int64_t>(gif.size()),
                                               &damaged, false, diagnostics));
    if (damaged) state.SkipWithError("the animation was judged damaged");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * gif.size()));
}

void BM_GifWalk_2000Frames_LinesToDevNull(benchmark::State& state) {
  std::FILE* devnull = std::fopen("/dev/null", "w");
  GifWalk(state, devnull);
  std::fclose(devnull);
}
BENCHMARK(BM_GifWalk_2000Frames_LinesToDevNull)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_GifWalk_2000Frames_NoLines(benchmark::State& state) {
  GifWalk(state, nullptr);
}
BENCHMARK(BM_GifWalk_2000Frames_NoLines)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Collects the arguments meant for the benchmark library, from argv[0] on, since Initialize
  // expects the program name first.
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    constexpr const char kWrite[] = "--write-jpeg=";
    if (std::strncmp(argv[i], kWrite, sizeof kWrite - 1) == 0) {
      const Bytes& picture = LargePicture();
      // sizeof counts the terminating zero, so subtracting 1 gives the 13 characters of the
      // option, and the path starts right after them.
      std::FILE* out = std::fopen(argv[i] + sizeof kWrite - 1, "wb");
      if (out == nullptr || std::fwrite(picture.data(), 1, picture.size(), out) != picture.size()) {
        std::fprintf(stderr, "bench_analyzers: cannot write %s\n", argv[i] + sizeof kWrite - 1);
        return 2;
      }
      std::fclose(out);
      // The option is consumed here and the benchmarks still run afterwards; only a failed write
      // ends the program early, with 2.
      continue;
    }
    rest.push_back(argv[i]);
  }
  int restCount = static_cast<int>(rest.size());
  benchmark::Initialize(&restCount, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
