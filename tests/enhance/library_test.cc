// The shared object in the program folder, loaded by its full path and called through its
// exported C entry points, as the service does; and a damage loop over them that must never
// crash, read outside the input (AddressSanitizer's run) or write past the capacity.
#include "platform/library.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "enhance/jpeg_reader.h"
#include "fixtures.h"

namespace kz::enhance {
namespace {

using testing::Bytes;
using EnhanceFn = int32_t (*)(const uint8_t*, uint32_t, uint8_t*, uint32_t);
using DamageFn = int32_t (*)(const uint8_t*, uint32_t);
using SimilarFn = uint8_t (*)(const uint8_t*, uint32_t, const uint8_t*, uint32_t);

class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string path = std::string(KZ_PROGRAM_DIR) + "/KZImageEnhance.dll";
    auto library = platform::Library::Load(path);
    ASSERT_TRUE(library.ok()) << library.status().context();
    library_ = std::move(library.value());
    enhance_ =
        library_.Function<int32_t(const uint8_t*, uint32_t, uint8_t*, uint32_t)>("EnhanceMemData");
    damage_ = library_.Function<int32_t(const uint8_t*, uint32_t)>("KZCalcDamageProportion");
    similar_ = library_.Function<uint8_t(const uint8_t*, uint32_t, const uint8_t*, uint32_t)>(
        "KZbeSimilarPictures");
    ASSERT_TRUE(enhance_ && damage_ && similar_);
  }

  // Calls every entry point on input and checks what must always hold.
  void Exercise(const Bytes& input, const Bytes& thumbnail) {
    // Exact-size copies, so that a read one byte past the input is caught.
    const Bytes in(input);
    constexpr std::size_t kCapacity = 1 << 18, kGuard = 64;
    Bytes target(kCapacity + kGuard, 0xCD);
    const int32_t written = enhance_(in.data(), static_cast<uint32_t>(in.size()), target.data(),
                                     static_cast<uint32_t>(kCapacity));
    ASSERT_GE(written, 0);
    ASSERT_LE(written, static_cast<int32_t>(kCapacity));
    for (std::size_t i = kCapacity; i < target.size(); ++i) ASSERT_EQ(target[i], 0xCD);
    const int32_t rating = damage_(in.data(), static_cast<uint32_t>(in.size()));
    ASSERT_GE(rating, 0);
    ASSERT_LE(rating, 100);
    similar_(in.data(), static_cast<uint32_t>(in.size()), thumbnail.data(),
             static_cast<uint32_t>(thumbnail.size()));
    similar_(thumbnail.data(), static_cast<uint32_t>(thumbnail.size()), in.data(),
             static_cast<uint32_t>(in.size()));
  }

  platform::Library library_;
  EnhanceFn enhance_ = nullptr;
  DamageFn damage_ = nullptr;
  SimilarFn similar_ = nullptr;
};

TEST_F(LibraryTest, EntryPointsDoTheirWork) {
  const Plane8 scene = testing::MakeScene(320, 240, 3, 9);
  const Bytes photo = testing::EncodeFixture(scene, {});
  const Bytes thumb = testing::EncodeFixture(testing::Shrink(scene, 2), {});
  Bytes target(1 << 20);
  const int32_t n = enhance_(thumb.data(), static_cast<uint32_t>(thumb.size()), target.data(),
                             static_cast<uint32_t>(target.size()));
  ASSERT_GT(n, 0);
  const DecodeResult d = DecodeJpeg(target.data(), static_cast<std::size_t>(n), {});
  EXPECT_TRUE(d.decoded && d.warnings == 0);
  EXPECT_EQ(d.width, 320);
  EXPECT_EQ(d.height, 240);
  EXPECT_EQ(enhance_(thumb.data(), static_cast<uint32_t>(thumb.size()), target.data(), 100), 0);

  EXPECT_EQ(damage_(photo.data(), static_cast<uint32_t>(photo.size())), 0);
  EXPECT_EQ(damage_(photo.data(), 0), 100);
  EXPECT_EQ(damage_(nullptr, 100), 100);
  EXPECT_NE(similar_(photo.data(), static_cast<uint32_t>(photo.size()), thumb.data(),
                     static_cast<uint32_t>(thumb.size())),
            0);
  const Bytes other = testing::EncodeFixture(testing::MakeScene(160, 120, 3, 10), {});
  EXPECT_EQ(similar_(photo.data(), static_cast<uint32_t>(photo.size()), other.data(),
                     static_cast<uint32_t>(other.size())),
            0);
}

TEST_F(LibraryTest, SurvivesTruncatedAndGarbledInput) {
  const Plane8 scene = testing::MakeScene(96, 64, 3, 12);
  const Bytes thumb = testing::EncodeFixture(testing::Shrink(scene, 2), {});
  std::mt19937 rng(1234);
  const Plane8 grey = testing::MakeScene(96, 64, 1, 12);
  for (const testing::JpegSpec& spec :
       {testing::JpegSpec{}, testing::JpegSpec{.progressive = true},
        testing::JpegSpec{.subsample = false}, testing::JpegSpec{.restart_rows = 1},
        testing::JpegSpec{.cmyk = true}}) {
    const Bytes photo = testing::EncodeFixture(scene, spec);
    if (!spec.cmyk) Exercise(testing::EncodeFixture(grey, spec), thumb);
    for (std::size_t length = 0; length <= photo.size(); length += 1 + length / 40) {
      Exercise(Bytes(photo.begin(), photo.begin() + static_cast<long>(length)), thumb);
      if (HasFatalFailure()) return;
    }
    std::uniform_int_distribution<std::size_t> at(0, photo.size() - 1);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 150; ++round) {
      Bytes garbled = photo;
      const int flips = 1 + round % 8;
      for (int i = 0; i < flips; ++i) garbled[at(rng)] = static_cast<std::uint8_t>(byte(rng));
      Exercise(garbled, thumb);
      if (HasFatalFailure()) return;
    }
  }
}

TEST_F(LibraryTest, CallsFromSeveralThreadsAtOnceAgree) {
  const Plane8 scene = testing::MakeScene(160, 120, 3, 13);
  const Bytes photo = testing::EncodeFixture(scene, {});
  const Bytes cut(photo.begin(), photo.begin() + static_cast<long>(photo.size() * 0.7));
  const Bytes thumb = testing::EncodeFixture(testing::Shrink(scene, 2), {});
  const int32_t rating = damage_(cut.data(), static_cast<uint32_t>(cut.size()));
  std::vector<int> agreed(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      Bytes target(1 << 19);
      for (int i = 0; i < 10; ++i) {
        const bool ok = damage_(cut.data(), static_cast<uint32_t>(cut.size())) == rating &&
                        similar_(cut.data(), static_cast<uint32_t>(cut.size()), thumb.data(),
                                 static_cast<uint32_t>(thumb.size())) != 0 &&
                        enhance_(thumb.data(), static_cast<uint32_t>(thumb.size()), target.data(),
                                 static_cast<uint32_t>(target.size())) > 0;
        agreed[t] += ok ? 1 : 0;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(agreed, std::vector<int>(4, 10));
}

}  // namespace
}  // namespace kz::enhance
