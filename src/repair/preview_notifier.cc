/*
 * Sends the state of a picture to the preview window and converts request ids to and from a 64-bit
 * word.
 */
#include "repair/preview_notifier.h"

#include <span>

#include "platform/window.h"
#include "repair/little_endian.h"
#include "repair/preview_notification.h"

namespace kz {

// The first byte of the id is the lowest of the word: 01 followed by seven zero bytes gives 1.
std::uint64_t RequestIdToWord(const RequestId& id) {
  return le::Load<std::uint64_t>(std::span<const std::byte>(id), 0);
}

RequestId RequestIdFromWord(std::uint64_t word) {
  RequestId id{};
  le::Store<std::uint64_t>(std::span<std::byte>(id), 0, word);
  return id;
}

void NotifyPreview(PreviewState state, const RequestId& requestId) {
  const auto window = platform::FindWindowByTitle(kPreviewWindowTitle);
  if (!window.ok()) return;
  const auto payload = EncodePreviewNotification({state, requestId});
  (void)platform::SendCopyData(window.value(), kPreviewNotifyTag, payload);
}

}  // namespace kz
