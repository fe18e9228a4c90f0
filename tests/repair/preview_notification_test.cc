/*
 * Pins the 16-byte layout of a preview notification by encoding each state, comparing every byte,
 * and decoding the result again. The second test damages a valid payload and expects the decoder
 * to refuse it.
 */
#include "repair/preview_notification.h"

#include <gtest/gtest.h>

#include <array>

namespace kz {
namespace {

// All eight bytes differ, so an id written in reverse or shifted order fails the comparison.
constexpr RequestId kId{std::byte{0xF1}, std::byte{0xF2}, std::byte{0xF3}, std::byte{0xF4},
                        std::byte{0xF5}, std::byte{0xF6}, std::byte{0xF7}, std::byte{0x80}};

TEST(PreviewNotificationTest, EncodesStateReservedZeroAndTheIdUnchanged) {
  struct Case {
    PreviewState state;
    int firstByte;
  };
  const auto cases = std::to_array<Case>({
      {PreviewState::Acceptable, 1},
      {PreviewState::Damaged, 2},
      {PreviewState::Repaired, 3},
      {PreviewState::RepairFailed, 4},
  });
  for (const auto& c : cases) {
    const auto payload = EncodePreviewNotification({c.state, kId});
    // The state's number sits in byte 0, bytes 1 to 7 are zero, and the id fills bytes 8 to 15 in
    // its own order.
    const std::array<std::byte, 16> expected{static_cast<std::byte>(c.firstByte),
                                             std::byte{0},
                                             std::byte{0},
                                             std::byte{0},
                                             std::byte{0},
                                             std::byte{0},
                                             std::byte{0},
                                             std::byte{0},
                                             kId[0],
                                             kId[1],
                                             kId[2],
                                             kId[3],
                                             kId[4],
                                             kId[5],
                                             kId[6],
                                             kId[7]};
    EXPECT_EQ(payload, expected) << c.firstByte;
    const auto decoded = DecodePreviewNotification(payload);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->state, c.state);
    EXPECT_EQ(decoded->requestId, kId);
  }
}

TEST(PreviewNotificationTest, DecodeRefusesWrongSizesAndUnknownStates) {
  auto payload = EncodePreviewNotification({PreviewState::Damaged, kId});
  // One byte short of the full 16.
  EXPECT_FALSE(DecodePreviewNotification(std::span(payload).first(15)).has_value());
  // 0 and 5 lie just outside the valid states 1 to 4. 0x100 + 2 is written as the bytes 2, 1: a
  // decoder that looked only at byte 0 would take it for Damaged. Both bytes are rewritten on each
  // pass, so nothing is left over from the case before.
  for (const int state : {0, 5, 0x100 + 2}) {
    payload[0] = static_cast<std::byte>(state & 0xFF);
    payload[1] = static_cast<std::byte>(state >> 8);
    EXPECT_FALSE(DecodePreviewNotification(payload).has_value()) << state;
  }
}

}  // namespace
}  // namespace kz
