// Handing the memory of idle buffers back to the system, so that a service that had one large
// burst of work does not keep its peak for as long as it runs. Addresses stay valid: a buffer is
// used again as it is, and the system gives it pages anew on the next touch.
//
// Contract:
// - ReleasePrivatePages(bytes): the whole pages inside `bytes` (memory of this process only, from
//   any allocator) leave its resident set and go back to the system. What they hold afterwards is
//   zero on POSIX and unspecified on Win32, so callers use it only for buffers they write before
//   they read. The partial pages at both ends are left as they are. Nothing may use the bytes
//   while the call runs.
// - ReleaseResidentPages(view): the view's pages leave this process's resident set; the bytes are
//   the mapping's and stay as they are for every process.
// Neither fails in a way that matters to the caller: memory the system does not take back stays
// resident and keeps its bytes.
// POSIX: madvise(MADV_DONTNEED). Win32: VirtualAlloc(MEM_RESET) for private memory, VirtualUnlock
// (which trims pages that are not locked from the working set) for a view.
#pragma once

#include <cstddef>
#include <span>

#include "platform/shared_memory.h"

namespace kz::platform {

void ReleasePrivatePages(std::span<std::byte> bytes);
void ReleaseResidentPages(const SharedView& view);

}  // namespace kz::platform
