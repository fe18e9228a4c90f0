// A test enhancement library that holds every enlargement for longer than the service waits for
// a path repair, then hands the picture back unchanged. It lets the tests watch an abandoned
// repair finish on its own; the product never sleeps.
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

#define KZ_TEST_EXPORT extern "C" __attribute__((visibility("default")))

// Longer than the 8000 ms path wait; short enough to see the late result within a test.
constexpr std::chrono::milliseconds kHold{9500};

KZ_TEST_EXPORT std::int32_t EnhanceMemData(const std::uint8_t* source, std::uint32_t sourceLength,
                                           std::uint8_t* target, std::uint32_t targetCapacity) {
  std::this_thread::sleep_for(kHold);
  if (source == nullptr || target == nullptr || sourceLength > targetCapacity) return 0;
  std::memcpy(target, source, sourceLength);
  return static_cast<std::int32_t>(sourceLength);
}

KZ_TEST_EXPORT std::int32_t KZCalcDamageProportion(const std::uint8_t*, std::uint32_t) {
  return 100;
}

KZ_TEST_EXPORT std::uint8_t KZbeSimilarPictures(const std::uint8_t*, std::uint32_t,
                                                const std::uint8_t*, std::uint32_t) {
  return 0;
}
