// Idle pages on POSIX: MADV_DONTNEED drops the pages from this process; private anonymous memory
// reads as zero afterwards, a shared mapping's pages are read back from the mapping.
#include "platform/idle_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include "platform/page_span.h"

namespace kz::platform {
namespace {

void DontNeed(std::span<std::byte> bytes) {
  const auto pages = WholePages(bytes, static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)));
  if (!pages.empty()) (void)::madvise(pages.data(), pages.size(), MADV_DONTNEED);
}

}  // namespace

void ReleasePrivatePages(std::span<std::byte> bytes) {
  DontNeed(bytes);
}

void ReleaseResidentPages(const SharedView& view) {
  DontNeed(view.bytes());
}

}  // namespace kz::platform
