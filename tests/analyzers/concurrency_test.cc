// One analyzer serves a file request and an in-memory request at the same time: each check
// keeps its own mode, and a second file request cannot refill the input under a running one.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "analyzers/damage_tolerance_services.h"
#include "analyzers/gif_analyzer.h"
#include "analyzers/jpg_analyzer.h"
#include "fixtures.h"

namespace kz {
namespace {

using test::Bytes;

// Widens each char to one UTF-16 unit by itself, which is right for ASCII paths only.
std::u16string U16(const std::string& text) {
  return std::u16string(text.begin(), text.end());
}

// Gives the answers that let a damaged picture through: rating 0 lies under the threshold of 10,
// and each pair counts as similar. Two threads share one object, so its only changing state, the
// counter, is atomic.
class AcceptingServices final : public IDamageToleranceServices {
 public:
  std::int32_t DamageThreshold() override { return 10; }
  std::optional<std::int32_t> DamageRating(const std::uint8_t*, std::uint32_t) override {
    return 0;
  }
  std::optional<bool> AreSimilar(const std::uint8_t*, std::uint32_t, const std::uint8_t*,
                                 std::uint32_t) override {
    return true;
  }
  void Notify(PreviewState, std::uint64_t) override { notifications.fetch_add(1); }
  std::atomic<int> notifications{0};
};

constexpr int kRounds = 25;

TEST(AnalyzerConcurrency, FileAndMemoryChecksKeepTheirOwnMode) {
  const Bytes main = test::EncodeJpeg(96, 64, test::JpegHeader::Jfif, test::Content::Noisy, 90, 3);
  const Bytes damaged =
      test::DamagedFollowedBy(test::ExifJpegWithThumbnail(main, test::EncodeJpeg(32, 24)), {});
  test::TempDir dir;
  test::WriteAll(dir.path() / "d.jpg", damaged);
  const std::u16string path = U16((dir.path() / "d.jpg").string());
  const auto length = static_cast<std::int64_t>(damaged.size());

  // One analyzer for all three threads; what is under test is whether their calls disturb each
  // other.
  CJPGAnalyzer analyzer;
  AcceptingServices services;
  // Threads only count mismatches here; the verdict is read once, after the joins.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  threads.emplace_back([&] {  // the path road: previewMode false, damage is reported
    for (int i = 0; i < kRounds; ++i) {
      // The threads write opposite values to this shared member, yet each result must follow the
      // CheckOptions passed with the call.
      analyzer.previewMode = false;
      if (analyzer.CheckFile(path, length, CheckOptions{false, 0, nullptr})) ++wrong;
    }
  });
  for (int t = 0; t < 2; ++t) {  // two in-memory checks: accepted through the services
    // t is copied because the loop changes it, and ends its life, while the thread is still
    // running.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        analyzer.previewMode = true;
        if (!analyzer.CheckData(damaged.data(), length,
                                CheckOptions{true, static_cast<std::uint64_t>(t), &services}))
          ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  // Each accepted check notifies twice, Damaged then Acceptable, so two threads with 25 rounds
  // make 100. The file thread passes no services and adds nothing.
  EXPECT_EQ(services.notifications.load(), 2 * 2 * kRounds);
}

TEST(AnalyzerConcurrency, FileRequestsDoNotRefillTheInputUnderEachOther) {
  const Bytes intact = test::Concat({test::GifHeader(true, 8), test::GifGraphicControl(),
                                     test::GifImage(20000), test::kGifTrailer});
  // Only one byte differs, so both files have the same length and the size passed to CheckFile
  // holds for either.
  Bytes damaged = intact;
  damaged[damaged.size() - 1] = 0x99;  // a byte that starts no block where the trailer was
  test::TempDir dir;
  test::WriteAll(dir.path() / "good.gif", intact);
  test::WriteAll(dir.path() / "bad.gif", damaged);
  CGIFAnalyzer analyzer(nullptr);
  std::atomic<int> wrong{0};
  auto run = [&](const char* name, bool expected) {
    const std::u16string path = U16((dir.path() / name).string());
    // 250 rounds per thread, since a mix-up shows only when two requests overlap. A request judged
    // on the other file's bytes would get the opposite verdict.
    for (int i = 0; i < 10 * kRounds; ++i) {
      if (analyzer.CheckFile(path, static_cast<std::int64_t>(intact.size())) != expected) ++wrong;
    }
  };
  std::thread good(run, "good.gif", true);
  std::thread bad(run, "bad.gif", false);
  good.join();
  bad.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace kz
