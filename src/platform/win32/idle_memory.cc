// Idle pages on Win32: MEM_RESET tells the system that private pages need not be kept (their
// contents are then undefined); VirtualUnlock on pages that are not locked trims them from the
// working set, which leaves a view's bytes to its section.
#include "platform/idle_memory.h"

#include <windows.h>

#include "platform/page_span.h"

namespace kz::platform {
namespace {

std::size_t PageSize() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwPageSize;
}

}  // namespace

void ReleasePrivatePages(std::span<std::byte> bytes) {
  const auto pages = WholePages(bytes, PageSize());
  if (!pages.empty()) (void)VirtualAlloc(pages.data(), pages.size(), MEM_RESET, PAGE_READWRITE);
}

void ReleaseResidentPages(const SharedView& view) {
  const auto pages = WholePages(view.bytes(), PageSize());
  // Fails with ERROR_NOT_LOCKED, as documented, after it has trimmed the pages.
  if (!pages.empty()) (void)VirtualUnlock(pages.data(), pages.size());
}

}  // namespace kz::platform
