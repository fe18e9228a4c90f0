// The shared object in the program folder, called through its exported C entry points, as the
// service does; and a damage loop over them that must never crash, read outside the input
// (AddressSanitizer's run) or write past the capacity.
#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <random>
#include <string>

#include "enhance/jpeg_reader.h"
#include "fixtures.h"
#include "library_fixture.h"

namespace kz::enhance {
namespace {

using testing::Bytes;

class LibraryTest : public ::testing::Test, public testing::LibraryFixture {
 protected:
  void SetUp() override { Load(); }

  // Calls every entry point on input and checks what must always hold.
  void Exercise(const Bytes& input, const Bytes& thumbnail) {
    // Exact-size copies, so that a read one byte past the input is caught.
    const Bytes in(input);
    // The entry point is told of 262144 bytes, while the buffer holds 64 more filled with 0xCD. A
    // write just past the capacity changes one of these and shows even without AddressSanitizer.
    constexpr std::size_t kCapacity = 1 << 18, kGuard = 64;
    Bytes target(kCapacity + kGuard, 0xCD);
    const int32_t written = enhance_(in.data(), static_cast<uint32_t>(in.size()), target.data(),
                                     static_cast<uint32_t>(kCapacity));
    // ASSERT leaves only this function, so callers that loop have to check HasFatalFailure
    // themselves.
    ASSERT_GE(written, 0);
    ASSERT_LE(written, static_cast<int32_t>(kCapacity));
    for (std::size_t i = kCapacity; i < target.size(); ++i) ASSERT_EQ(target[i], 0xCD);
    const int32_t rating = damage_(in.data(), static_cast<uint32_t>(in.size()));
    ASSERT_GE(rating, 0);
    ASSERT_LE(rating, 100);
    // The answers are ignored, since a damaged picture may or may not still match. Both orders are
    // called so that the damaged bytes pass through each parameter.
    similar_(in.data(), static_cast<uint32_t>(in.size()), thumbnail.data(),
             static_cast<uint32_t>(thumbnail.size()));
    similar_(thumbnail.data(), static_cast<uint32_t>(thumbnail.size()), in.data(),
             static_cast<uint32_t>(in.size()));
  }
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
  // With room for only 100 bytes the result is 0, not the size needed or a partial count.
  EXPECT_EQ(enhance_(thumb.data(), static_cast<uint32_t>(thumb.size()), target.data(), 100), 0);

  EXPECT_EQ(damage_(photo.data(), static_cast<uint32_t>(photo.size())), 0);
  // Empty and null input both rate 100, the top of the range, and not an error code.
  EXPECT_EQ(damage_(photo.data(), 0), 100);
  EXPECT_EQ(damage_(nullptr, 100), 100);
  EXPECT_NE(similar_(photo.data(), static_cast<uint32_t>(photo.size()), thumb.data(),
                     static_cast<uint32_t>(thumb.size())),
            0);
  // Another scene, made with 10 instead of 9 as the last argument, so the match above cannot come
  // from an entry point that accepts every pair.
  const Bytes other = testing::EncodeFixture(testing::MakeScene(160, 120, 3, 10), {});
  EXPECT_EQ(similar_(photo.data(), static_cast<uint32_t>(photo.size()), other.data(),
                     static_cast<uint32_t>(other.size())),
            0);
}

struct DamageCase {
  const char* name;
  testing::JpegSpec spec;
};
// gtest finds this overload by argument-dependent lookup and prints the case's name instead of its
// raw bytes.
void PrintTo(const DamageCase& c, std::ostream* os) {
  *os << c.name;
}

// One case per encoding, so that each runs as a test of its own (and in parallel).
class LibraryDamageTest : public LibraryTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(LibraryDamageTest, SurvivesTruncatedAndGarbledInput) {
  const testing::JpegSpec& spec = GetParam().spec;
  const Plane8 scene = testing::MakeScene(96, 64, 3, 12);
  const Bytes thumb = testing::EncodeFixture(testing::Shrink(scene, 2), {});
  const Bytes photo = testing::EncodeFixture(scene, spec);
  // The one-channel scene runs undamaged under the same encoding, except for CMYK.
  if (!spec.cmyk) Exercise(testing::EncodeFixture(testing::MakeScene(96, 64, 1, 12), spec), thumb);
  // The step grows with the length: every length up to 40 is tried, then the step is 2 at 40 and
  // 101 at 4000. The start of the file is covered densely without a run for each byte of the scan.
  // The full length may be stepped over.
  for (std::size_t length = 0; length <= photo.size(); length += 1 + length / 40) {
    Exercise(Bytes(photo.begin(), photo.begin() + static_cast<long>(length)), thumb);
    if (HasFatalFailure()) return;
  }
  // The fixed seed repeats the same damage on every run of a build, so a failure can be
  // reproduced.
  std::mt19937 rng(1234);
  // Both bounds are inclusive, hence the size less one; an empty photo would wrap it around.
  std::uniform_int_distribution<std::size_t> at(0, photo.size() - 1);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 150; ++round) {
    Bytes garbled = photo;
    // Cycles through 1 to 8 writes: round 0 makes one, round 7 eight, round 8 one again. Fewer
    // bytes may really change, as a position can repeat or draw the value it already has.
    const int flips = 1 + round % 8;
    for (int i = 0; i < flips; ++i) garbled[at(rng)] = static_cast<std::uint8_t>(byte(rng));
    Exercise(garbled, thumb);
    if (HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Encodings, LibraryDamageTest,
                         ::testing::Values(DamageCase{"Baseline", {}},
                                           DamageCase{"Progressive", {.progressive = true}},
                                           DamageCase{"FullChroma", {.subsample = false}},
                                           DamageCase{"RestartEveryRow", {.restart_rows = 1}},
                                           DamageCase{"Cmyk", {.cmyk = true}}),
                         [](const ::testing::TestParamInfo<DamageCase>& info) {
                           // The name becomes part of the test's name, so it must be unique among
                           // the cases and hold only letters, digits and underscores.
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace kz::enhance
