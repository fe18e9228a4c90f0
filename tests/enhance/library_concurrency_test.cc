// The shared object's entry points called from several threads at once, as the service's workers
// do; the ThreadSanitizer build runs this.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "fixtures.h"
#include "library_fixture.h"

namespace kz::enhance {
namespace {

using testing::Bytes;

class LibraryConcurrencyTest : public ::testing::Test, public testing::LibraryFixture {
 protected:
  // A fatal failure inside Load makes gtest skip the test body, so the threads never call an entry
  // point that was not resolved.
  void SetUp() override { Load(); }
};

TEST_F(LibraryConcurrencyTest, CallsFromSeveralThreadsAtOnceAgree) {
  const Plane8 scene = testing::MakeScene(160, 120, 3, 13);
  const Bytes photo = testing::EncodeFixture(scene, {});
  const Bytes cut(photo.begin(), photo.begin() + static_cast<long>(photo.size() * 0.7));
  const Bytes thumb = testing::EncodeFixture(testing::Shrink(scene, 2), {});
  const int32_t rating = damage_(cut.data(), static_cast<uint32_t>(cut.size()));
  // One int per thread: the elements are separate memory locations, so the threads may write them
  // without a lock. A vector of bool would pack them into shared words and race.
  std::vector<int> agreed(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop goes on changing it. The rest is captured by
    // reference and outlives the threads, which are joined below.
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
  // The joins must come before the comparison: they make each thread's last write to agreed
  // visible here.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(agreed, std::vector<int>(4, 10));
}

}  // namespace
}  // namespace kz::enhance
