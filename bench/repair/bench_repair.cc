// The coordinator end to end: what its buffers cost an idle service, and the time of a file
// repair and an in-memory repair of a real photo cut at 60 % (its thumbnail recovered and
// enlarged by the library in the program folder). Without a sender in the program folder the
// usage events cost one failed start each.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/text.h"
#include "repair/memory_image_header.h"
#include "repair/repair_coordinator.h"

namespace {

namespace fs = std::filesystem;

long ResidentKiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

std::vector<char> CutPhoto() {
  std::ifstream in(fs::path(KZ_CORPUS_DIR) / "jpeg" / "exif-org_canon-ixus.jpg", std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  bytes.resize(bytes.size() * 6 / 10);
  return bytes;
}

// Runs first: the growth of resident memory that creating the coordinator costs.
void BM_CoordinatorCreation(benchmark::State& state) {
  const long before = ResidentKiB();
  for (auto _ : state) benchmark::DoNotOptimize(&kz::RepairCoordinator::Instance());
  state.counters["resident_growth_KiB"] = static_cast<double>(ResidentKiB() - before);
}
BENCHMARK(BM_CoordinatorCreation)->Iterations(1);

void BM_FileRepairOfACutPhoto(benchmark::State& state) {
  const auto photo = CutPhoto();
  if (photo.empty()) return state.SkipWithError("no corpus");
  const fs::path folder = fs::temp_directory_path() / ("kzbench-" + std::to_string(getpid()));
  fs::create_directories(folder);
  const fs::path file = folder / "IMG.jpg";
  std::ofstream(file, std::ios::binary).write(photo.data(), static_cast<long>(photo.size()));
  const std::u16string path = *kz::platform::Utf8ToUtf16(file.string());
  std::u16string result;
  for (auto _ : state) {
    kz::RepairCoordinator::Instance().RepairFileAtPath(path, result);
    if (result.empty()) return state.SkipWithError("no repaired copy");
    state.PauseTiming();
    fs::remove(folder / "IMG_Repaired.jpg");
    state.ResumeTiming();
  }
  fs::remove_all(folder);
}
BENCHMARK(BM_FileRepairOfACutPhoto)->Unit(benchmark::kMillisecond);

void BM_MemoryRepairOfACutPhoto(benchmark::State& state) {
  const auto photo = CutPhoto();
  if (photo.empty()) return state.SkipWithError("no corpus");
  auto block = std::make_unique<std::byte[]>(kz::kMemoryBlockSize);
  kz::MemoryImageHeader header;
  header.imageKind = 0;
  header.imageLength = static_cast<std::int64_t>(photo.size());
  for (auto _ : state) {
    state.PauseTiming();
    kz::WriteMemoryImageHeader(header, std::span<std::byte, 40>(block.get(), 40));
    std::memcpy(block.get() + 40, photo.data(), photo.size());
    state.ResumeTiming();
    kz::RepairCoordinator::Instance().RepairMemoryImage(block.get(), block.get());
  }
  const auto reply = kz::ParseMemoryImageHeader(std::span<const std::byte, 40>(block.get(), 40));
  if (!reply.repaired) state.SkipWithError("no reply");
}
BENCHMARK(BM_MemoryRepairOfACutPhoto)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
