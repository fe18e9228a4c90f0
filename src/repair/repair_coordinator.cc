/*
 * Takes a damaged image through check, repair and optional enlargement, on one road for files and
 * another for in-memory blocks. Each road has its own lock and pair of buffers, so a file and a
 * block can be repaired at the same time, while the analyzers come from a registry both share. An
 * image that passes the check ends the call. Otherwise the repair goes into the road's repair
 * buffer and is enlarged or copied into its result buffer, from which the copy or the reply is
 * written.
 */
#include "repair/repair_coordinator.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <span>

#include "analyzers/analyzer_registry.h"
#include "analyzers/image_kind.h"
#include "platform/file.h"
#include "platform/idle_memory.h"
#include "platform/system.h"
#include "repair/damage_tolerance_services.h"
#include "repair/enhance_library.h"
#include "repair/extension.h"
#include "repair/memory_image_header.h"
#include "repair/preview_notifier.h"
#include "repair/repaired_copy.h"
#include "repair/usage_events.h"

namespace kz {

namespace {

constexpr auto kCapacity = static_cast<std::uint32_t>(ImageBufferSize);

// The buffers' deleter calls std::free, so the memory has to come from calloc; new[] would not
// match it.
std::uint8_t* ZeroedImageBuffer() {
  void* const p = std::calloc(kCapacity, 1);
  if (p == nullptr) throw std::bad_alloc();
  return static_cast<std::uint8_t*>(p);
}

// The full 64-bit size; 0 when the file cannot be opened, which the analyzer's read then refuses.
std::int64_t MeasureFile(const std::u16string& path) {
  auto file = platform::File::Open(path, platform::FileMode::kReadText);
  if (!file.ok()) return 0;
  const auto size = file->SizeBySeekingToEnd();
  (void)file->Close();
  // A size above INT64_MAX would turn negative in the cast below, so it counts as not measurable.
  if (!size.ok() || size.value() > static_cast<std::uint64_t>(INT64_MAX)) return 0;
  return static_cast<std::int64_t>(size.value());
}

// True when the enhancement's count can be used: within the buffer it was written to.
bool FitsCapacity(std::int64_t length, std::uint32_t capacity) {
  // The lower bound matters as much as the upper one: a negative count would become a huge size in
  // the cast to size_t that Bytes makes.
  return length >= 0 && length <= static_cast<std::int64_t>(capacity);
}

// The length must not be negative; both roads pass their count through FitsCapacity before it gets
// here.
std::span<const std::byte> Bytes(const std::uint8_t* data, std::int64_t length) {
  return {reinterpret_cast<const std::byte*>(data), static_cast<std::size_t>(length)};
}

}  // namespace

RepairCoordinator& RepairCoordinator::Instance() {
  static RepairCoordinator coordinator;
  return coordinator;
}

// When one of the allocations throws, the destructor does not run, but the Buffer members filled
// so far free their memory themselves. The capacities are set only once all four buffers exist.
RepairCoordinator::RepairCoordinator() {
  fileRepairBuffer.reset(ZeroedImageBuffer());
  memoryRepairBuffer.reset(ZeroedImageBuffer());
  fileResultBuffer.reset(ZeroedImageBuffer());
  memoryResultBuffer.reset(ZeroedImageBuffer());
  fileRepairCapacity = fileResultCapacity = kCapacity;
  memoryRepairCapacity = memoryResultCapacity = kCapacity;
}

// Left to themselves the members would be destroyed in the reverse order of their declaration,
// hence the explicit resets.
RepairCoordinator::~RepairCoordinator() {
  // Released in the order they were taken.
  fileRepairBuffer.reset();
  memoryRepairBuffer.reset();
  fileResultBuffer.reset();
  memoryResultBuffer.reset();
}

namespace {

void ReleaseBuffer(std::uint8_t* buffer, std::uint32_t capacity) {
  if (buffer != nullptr)
    platform::ReleasePrivatePages({reinterpret_cast<std::byte*>(buffer), capacity});
}

}  // namespace

bool RepairCoordinator::ReleaseIdleFileBuffers() {
  // Tried, not waited for, because a repair holds this lock for its whole length. Once taken it is
  // kept to the end, so no repair can start writing to the buffers while their pages are handed
  // back.
  const std::unique_lock guard(fileLock, std::try_to_lock);
  if (!guard.owns_lock()) return false;
  ReleaseBuffer(fileRepairBuffer.get(), fileRepairCapacity);
  ReleaseBuffer(fileResultBuffer.get(), fileResultCapacity);
  // The analyzers' buffers serve both roads; each is skipped while in use.
  AnalyzerRegistry::Instance().ReleaseIdlePages();
  return true;
}

bool RepairCoordinator::ReleaseIdleMemoryBuffers() {
  const std::unique_lock guard(memoryLock, std::try_to_lock);
  if (!guard.owns_lock()) return false;
  ReleaseBuffer(memoryRepairBuffer.get(), memoryRepairCapacity);
  ReleaseBuffer(memoryResultBuffer.get(), memoryResultCapacity);
  AnalyzerRegistry::Instance().ReleaseIdlePages();
  return true;
}

void RepairCoordinator::RepairFileAtPath(std::u16string path, std::u16string& result) {
  result.clear();
  const std::lock_guard guard(fileLock);
  // RepairedNameCandidates::ForPath refuses such a short path too, so a repair could not be saved
  // anyway.
  if (path.size() < 4) return;

  const std::int64_t fileSize = MeasureFile(path);
  // Used for the text of the end event only; the analyzer is chosen by ClassifyPath.
  const std::u16string type = ExtractExtension(path);
  AnalyzerRegistry& registry = AnalyzerRegistry::Instance();
  IImgAnalyzer* const analyzer = registry.FindAnalyzer(registry.ClassifyPath(path));
  if (analyzer == nullptr) return;
  // The field is written for readers of it; the check takes its mode from the call, so an
  // in-memory check on the same analyzer cannot change it in between.
  analyzer->previewMode = false;
  if (analyzer->CheckFile(path, fileSize, CheckOptions{.previewMode = false})) return;

  std::int32_t enlargeFlag = 1;
  // Goes in as the room in the buffer and is read afterwards as the length of the repaired image.
  // The flag above starts at 1, so a repair that leaves it untouched goes on to the enlargement.
  std::int64_t repairedLength = fileRepairCapacity;
  const std::uint32_t start = platform::TickCount();
  SendRepairBeginEvent();
  if (!registry.RepairFileByPath(path, fileSize, fileRepairBuffer.get(), &repairedLength,
                                 &enlargeFlag, 1)) {
    SendRepairEndEvent(RepairResult::Failed, start, type);
    return;
  }

  std::int64_t count = 0;
  if (enlargeFlag != 0) {
    std::int64_t resultLength = fileResultCapacity;
    const bool enlarged =
        EnhanceImageData(fileRepairBuffer.get(), repairedLength, fileResultBuffer.get(),
                         resultLength, fileResultCapacity);
    // Sent before the copy is created, so the event tells how repair and enlargement went, not
    // whether a copy was saved.
    SendRepairEndEvent(enlarged ? RepairResult::TwoTimesEnlarged : RepairResult::TwoTimesFailed,
                       start, type);
    if (!enlarged) return;
    // A count beyond the buffer cannot be written from it: dropped like an oversized result.
    if (!FitsCapacity(resultLength, fileResultCapacity)) return;
    count = resultLength;
  } else {
    SendRepairEndEvent(RepairResult::OriginalSize, start, type);
    // The bytes move from the repair buffer to the result buffer, so the length is held against
    // the destination. A length equal to the capacity still fits.
    if (!FitsCapacity(repairedLength, fileResultCapacity)) return;
    std::copy_n(fileRepairBuffer.get(), repairedLength, fileResultBuffer.get());
    count = repairedLength;
  }

  // Created exclusively, never over an existing file; an empty name means no complete copy.
  result = CreateRepairedCopy(path, Bytes(fileResultBuffer.get(), count));
}

// A request that gets past the null check is first announced as Acceptable or Damaged, and a
// damaged one then as Repaired or RepairFailed. The reply is written last.
void RepairCoordinator::RepairMemoryImage(const std::byte* block, std::byte* resultBlock) {
  if (block == nullptr || resultBlock == nullptr) return;
  const std::lock_guard guard(memoryLock);

  // The channel passes one buffer as both block and resultBlock. This works because the image is
  // read during check and repair, while the result is gathered in the coordinator's own buffers
  // until WriteReply.
  const std::span<const std::byte> request(block, kMemoryBlockSize);
  const MemoryImageHeader header = ParseMemoryImageHeader(request.first<kMemoryImageHeaderSize>());
  const std::u16string type = TypeTextOf(header);
  const RequestId& requestId = header.requestId;
  // Set with the lock held, so a request that is still waiting does not replace the id of the one
  // being worked on.
  currentRequestId = RequestIdToWord(requestId);

  // An imageLength beyond the image area is refused like a failed repair: no analyzer sees it.
  const auto image = RequestImage(request, header);
  // Null without a usable image; both analyzer calls below test `image` before they pass this
  // pointer on.
  const auto* const data = image ? reinterpret_cast<const std::uint8_t*>(image->data()) : nullptr;
  const auto kind = static_cast<ImageKind>(header.imageKind);
  AnalyzerRegistry& registry = AnalyzerRegistry::Instance();

  // Stays false when no analyzer or no image is found, so such a request is announced as Damaged
  // and then takes the failed-repair way out.
  bool intact = false;
  if (IImgAnalyzer* const analyzer = registry.FindAnalyzer(kind); analyzer != nullptr && image) {
    DamageToleranceServices services;
    analyzer->previewMode = true;
    intact = analyzer->CheckData(
        data, header.imageLength,
        CheckOptions{
            .previewMode = true, .requestId = RequestIdToWord(requestId), .services = &services});
  }
  NotifyPreview(intact ? PreviewState::Acceptable : PreviewState::Damaged, requestId);
  if (intact) return;

  std::int32_t enlargeFlag = 1;
  std::int64_t repairedLength = memoryRepairCapacity;
  // Read after the Damaged notification, which waits for the window, so that wait is not counted
  // as repair time.
  const std::uint32_t start = platform::TickCount();
  SendRepairBeginEvent();
  bool repairOk = false;
  if (IImgAnalyzer* const analyzer = registry.FindAnalyzer(kind); analyzer != nullptr && image)
    repairOk = analyzer->RepairData(data, header.imageLength, memoryRepairBuffer.get(),
                                    &repairedLength, &enlargeFlag, 1);
  if (!repairOk) {
    SendRepairEndEvent(RepairResult::Failed, start, type);
    NotifyPreview(PreviewState::RepairFailed, requestId);
    return;
  }

  const std::uint8_t* resultBytes = memoryResultBuffer.get();
  std::int64_t count = 0;
  if (enlargeFlag != 0) {
    std::int64_t resultLength = memoryResultCapacity;
    const bool enlarged =
        EnhanceImageData(memoryRepairBuffer.get(), repairedLength, memoryResultBuffer.get(),
                         resultLength, memoryResultCapacity);
    // SendRepairEndEvent reads the clock itself, so the time the window takes here is part of the
    // reported duration. After a failed repair the event goes first and leaves it out.
    NotifyPreview(enlarged ? PreviewState::Repaired : PreviewState::RepairFailed, requestId);
    SendRepairEndEvent(enlarged ? RepairResult::TwoTimesEnlarged : RepairResult::TwoTimesFailed,
                       start, type);
    if (!enlarged || !FitsCapacity(resultLength, memoryResultCapacity)) return;
    count = resultLength;
  } else {
    NotifyPreview(PreviewState::Repaired, requestId);
    SendRepairEndEvent(RepairResult::OriginalSize, start, type);
    if (!FitsCapacity(repairedLength, memoryResultCapacity)) return;
    std::copy_n(memoryRepairBuffer.get(), repairedLength, memoryResultBuffer.get());
    count = repairedLength;
  }

  // A reply that does not fit the block is not written; the block keeps the request.
  (void)WriteReply(std::span<std::byte>(resultBlock, kMemoryBlockSize), header,
                   Bytes(resultBytes, count));
}

}  // namespace kz
