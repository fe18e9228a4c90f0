// The one process-wide engine between the request channels and the format analyzers: it checks
// an image, has it repaired and, when the analyzer marks the result as reduced in size, enlarged;
// it writes the repaired copy beside a file or the reply into a block, and reports usage events
// and, for an in-memory request, preview notifications.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

namespace kz {

class RepairCoordinator {
 public:
  // Created by the first call from any thread (concurrent first callers wait for it); lives until
  // the process exits. Throws std::bad_alloc when its buffers cannot be had; the next call then
  // tries again.
  static RepairCoordinator& Instance();

  RepairCoordinator(const RepairCoordinator&) = delete;
  RepairCoordinator& operator=(const RepairCoordinator&) = delete;
  ~RepairCoordinator();

  // Repairs the file at `path`. `result` is emptied first and receives the path of the repaired
  // copy once that copy exists complete; it stays empty for every other outcome. Calls wait for
  // one another: an abandoned call keeps the file buffers until it ends.
  void RepairFileAtPath(std::u16string path, std::u16string& result);

  // Repairs the image of the request in `block` and writes the reply into `resultBlock`. Both
  // address a block of the channel's size, kMemoryBlockSize (52,432,896) bytes: the 40-byte
  // header, then the image area; the channel passes its one work buffer for both. Nothing outside
  // the block is read or written. Calls wait for one another, as for files.
  void RepairMemoryImage(const std::byte* block, std::byte* resultBlock);

  // Hands the pages of one road's buffers back to the system while that road is idle; false
  // (nothing done) while a call of that road runs. The buffers stay where they are; each repair
  // writes what it reads of them.
  bool ReleaseIdleFileBuffers();
  bool ReleaseIdleMemoryBuffers();

 private:
  struct FreeDeleter {
    void operator()(std::uint8_t* p) const { std::free(p); }
  };
  using Buffer = std::unique_ptr<std::uint8_t, FreeDeleter>;

  RepairCoordinator();

  // Zero-filled by calloc, so the pages stay untouched, and cost no memory, until a repair
  // writes them.
  Buffer fileRepairBuffer;
  std::uint32_t fileRepairCapacity = 0;
  Buffer fileResultBuffer;
  std::uint32_t fileResultCapacity = 0;
  Buffer memoryRepairBuffer;
  std::uint32_t memoryRepairCapacity = 0;
  Buffer memoryResultBuffer;
  std::uint32_t memoryResultCapacity = 0;

  // One per buffer pair, held for a whole call.
  std::mutex fileLock;
  std::mutex memoryLock;
};

}  // namespace kz
