// The 16-byte payload that tells the preview window the state of a picture, little-endian:
// 0 state u32 | 4 reserved, 0 | 8 requestId, its 8 bytes unchanged.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>

#include "analyzers/preview_state.h"
#include "repair/memory_image_header.h"

namespace kz {

inline constexpr std::size_t kPreviewNotificationSize = 16;
// The copy-data tag a preview window recognises a notification by.
inline constexpr std::uint32_t kPreviewNotifyTag = 9998;

struct PreviewNotification {
  PreviewState state = PreviewState::Acceptable;
  RequestId requestId{};
};

std::array<std::byte, kPreviewNotificationSize> EncodePreviewNotification(
    const PreviewNotification& notification);

// For the receiving side: nullopt unless the payload is 16 bytes with a known state.
std::optional<PreviewNotification> DecodePreviewNotification(std::span<const std::byte> payload);

}  // namespace kz
