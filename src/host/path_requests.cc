#include "host/path_requests.h"

#include <array>
#include <cstring>
#include <new>
#include <span>
#include <vector>

#include "host/host_constants.h"
#include "host/outstanding_threads.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "platform/thread.h"
#include "repair/repair_coordinator.h"

namespace kz::host {

namespace {

constexpr std::size_t kReceiveBufferBytes = 8192;

// REG_SZ data as the controlling application reads it: the UTF-16LE units, no terminator.
std::vector<std::byte> RegistryStringBytes(const std::u16string& text) {
  std::vector<std::byte> bytes;
  bytes.reserve(text.size() * 2);
  for (const char16_t unit : text) {
    bytes.push_back(static_cast<std::byte>(unit & 0xFF));
    bytes.push_back(static_cast<std::byte>(unit >> 8));
  }
  return bytes;
}

}  // namespace

void HandlePathRequest(const platform::CopyData* request) {
  fullFileName.clear();
  fullRepairedFileName.clear();
  if (request == nullptr || request->tag != PATH_REQUEST_TAG) return;

  std::array<std::uint8_t, kReceiveBufferBytes> buffer{};
  if (request->bytes.size() > MAX_REQUEST_BYTES) return;
  if (!request->bytes.empty() && request->bytes.data() != nullptr)
    std::memcpy(buffer.data(), request->bytes.data(), request->bytes.size());

  // The path runs to the first zero unit; an odd last byte is the low half of its unit. The
  // buffer is twice the largest payload, so a zero unit always follows.
  std::u16string path;
  for (std::size_t i = 0; i + 1 < buffer.size(); i += 2) {
    const auto unit = static_cast<char16_t>(buffer[i] | (buffer[i + 1] << 8));
    if (unit == 0) break;
    path.push_back(unit);
  }
  fullFileName = path;

  ChannelContext& context = TheChannelContext();
  std::lock_guard guard(context.pathLock);
  context.requestPath = path;
  context.resultPath.clear();
  fullRepairedFileName.clear();

  // The thread gets its own path and its own result slot at the start, so a thread that starts
  // late still repairs its own request, and one that overruns keeps its result to itself.
  auto slot = std::make_shared<PathRepairSlot>();
  slot->path = context.requestPath;
  auto started =
      platform::Thread::Start([&context, slot] { return PathRepairThread(&context, slot); });
  if (started.ok()) {
    auto thread = std::make_shared<platform::Thread>(std::move(started).value());
    if (thread->WaitFor(PATH_REPAIR_TIMEOUT_MS) == platform::WaitResult::kFinished) {
      context.resultPath = slot->result;
    } else {
      // An abandoned repair records its name just before it writes the copy; reading the slot
      // while it may do so would be a race, and its result belongs to no later request. What it
      // has recorded by now is normally empty anyway, so the request is answered with empty.
      KeepUntilTeardown(thread);
    }
  }
  fullRepairedFileName = context.resultPath;
  context.pathLastUsed = platform::TickCount();
  context.pathPagesTouched = true;
}

std::uint32_t PathRepairThread(ChannelContext* context, std::shared_ptr<PathRepairSlot> slot) {
  if (context == nullptr || !slot) return 0;
  std::u16string path = slot->path;
  // The coordinator makes a file repair wait for one that is still running from an earlier,
  // abandoned request, so the two never share its file buffers.
  try {
    RepairCoordinator::Instance().RepairFileAtPath(std::move(path), slot->result);
  } catch (const std::bad_alloc&) {
    // The coordinator's buffers could not be had: no repair, an empty result; a later request
    // tries again.
  }
  return 0;
}

void PublishPathResults() {
  const std::u16string keyPath(kResultKey);
  auto key = platform::RegistryKey::Open(keyPath);
  if (!key.ok()) key = platform::RegistryKey::Create(keyPath);
  if (!key.ok()) return;
  const auto name = RegistryStringBytes(fullFileName);
  const auto repaired = RegistryStringBytes(fullRepairedFileName);
  // Together, so that a reader never pairs one request's name with another's repaired copy.
  const platform::RegistryString pair[] = {{std::u16string(kFullFileNameValue), name},
                                           {std::u16string(kFullRepairedFileNameValue), repaired}};
  (void)key->SetStrings(pair);
}

}  // namespace kz::host
