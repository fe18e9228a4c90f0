// Program folder, tick count and sleeping on POSIX.
#include "platform/system.h"

#include <time.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "platform/text.h"

namespace kz::platform {
namespace {

// The executable's full path from /proc/self/exe; empty when it cannot be read whole.
std::string ExecutablePath() {
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    // readlink does not say whether it cut the link; a full buffer may be cut, so grow and retry.
    if (static_cast<std::size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(n));
      // The kernel marks an executable that was removed or replaced after start.
      constexpr std::string_view kDeleted = " (deleted)";
      if (buffer.size() > kDeleted.size() && buffer.ends_with(kDeleted))
        buffer.resize(buffer.size() - kDeleted.size());
      return buffer;
    }
    if (buffer.size() >= 1 << 16) return {};
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

std::string ProgramFolderAnsi() {
  std::string path = ExecutablePath();
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  path.resize(slash + 1);
  // ANSI is UTF-8 here: a folder whose bytes are not valid UTF-8 has no text form.
  if (!Utf8ToUtf16(path)) return {};
  return path;
}

std::u16string ProgramFolder() {
  const std::string folder = ProgramFolderAnsi();
  if (folder.empty()) return {};
  return Utf8ToUtf16(folder).value_or(std::u16string{});
}

char16_t PathSeparator() {
  return u'/';
}

std::u16string ProgramFileName() {
  const std::string path = ExecutablePath();
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return Utf8ToUtf16(std::string_view(path).substr(slash + 1)).value_or(std::u16string{});
}

std::u16string_view ExecutableSuffix() {
  return u"";
}

std::uint32_t TickCount() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const std::uint64_t ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                           static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<std::uint32_t>(ms);
}

void SetErrorMode(std::uint32_t /*mode*/) {}

void SleepFor(std::chrono::milliseconds duration) {
  std::this_thread::sleep_for(duration);
}

}  // namespace kz::platform
