// Telling the controlling application's preview window the state of the picture of an in-memory
// request.
#pragma once

#include <atomic>
#include <cstdint>

#include "analyzers/preview_state.h"
#include "repair/memory_image_header.h"

namespace kz {

inline constexpr char kPreviewWindowTitle[] = "Kavroz_PreivewDialog";

// The requestId of the latest in-memory request, set at the start of each and never cleared; its
// 8 bytes in little-endian order (RequestIdToWord).
inline std::atomic<std::uint64_t> currentRequestId{0};

// The 8 bytes of an id as one word and back, byte for byte unchanged.
std::uint64_t RequestIdToWord(const RequestId& id);
RequestId RequestIdFromWord(std::uint64_t word);

// Finds the window titled "Kavroz_PreivewDialog" anew and sends it the 16-byte notification with
// tag 9998, waiting until it has been handled; the result is ignored. Without such a window
// nothing is sent. A window that does not answer holds up the caller.
void NotifyPreview(PreviewState state, const RequestId& requestId);

}  // namespace kz
