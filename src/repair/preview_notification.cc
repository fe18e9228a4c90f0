/*
 * Converts a preview notification to its fixed 16-byte payload and back. Both directions use the
 * same two offsets, so what one writes the other finds.
 */
#include "repair/preview_notification.h"

#include <algorithm>

#include "repair/little_endian.h"

namespace kz {

namespace {
constexpr std::size_t kStateAt = 0;
constexpr std::size_t kRequestIdAt = 8;
}  // namespace

std::array<std::byte, kPreviewNotificationSize> EncodePreviewNotification(
    const PreviewNotification& notification) {
  std::array<std::byte, kPreviewNotificationSize> payload{};  // the reserved word stays 0
  le::Store<std::uint32_t>(payload, kStateAt, static_cast<std::uint32_t>(notification.state));
  std::copy(notification.requestId.begin(), notification.requestId.end(),
            payload.begin() + kRequestIdAt);
  return payload;
}

std::optional<PreviewNotification> DecodePreviewNotification(std::span<const std::byte> payload) {
  // With the exact size settled here, the load and the copy below stay within the payload.
  if (payload.size() != kPreviewNotificationSize) return std::nullopt;
  const auto state = le::Load<std::uint32_t>(payload, kStateAt);
  // Tested on the raw number before the cast, so a value below Acceptable or above RepairFailed is
  // refused instead of becoming a PreviewState.
  if (state < static_cast<std::uint32_t>(PreviewState::Acceptable) ||
      state > static_cast<std::uint32_t>(PreviewState::RepairFailed))
    return std::nullopt;
  PreviewNotification notification;
  notification.state = static_cast<PreviewState>(state);
  std::copy_n(payload.begin() + kRequestIdAt, notification.requestId.size(),
              notification.requestId.begin());
  return notification;
}

}  // namespace kz
