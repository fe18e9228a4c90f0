// Program folder, tick count, sleeping and the error mode on Win32.
#include "platform/system.h"

#include <windows.h>

#include <climits>

#include "platform/win32/wide.h"

namespace kz::platform {
namespace {

// The executable's full path; empty when it cannot be read whole. GetModuleFileNameW fills a
// buffer that is too small with a cut path and returns its size, so a full buffer is grown and
// read again, up to the longest path the system has.
std::u16string ExecutablePath() {
  std::u16string buffer(MAX_PATH, u'\0');
  for (;;) {
    const DWORD n =
        GetModuleFileNameW(nullptr, win32::Wide(buffer.data()), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) {
      buffer.resize(n);
      return buffer;
    }
    if (buffer.size() >= 32768) return {};
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

std::u16string ProgramFolder() {
  std::u16string path = ExecutablePath();
  const auto separator = path.rfind(u'\\');
  if (separator == std::u16string::npos) return {};
  path.resize(separator + 1);
  return path;
}

std::string ProgramFolderAnsi() {
  const std::u16string folder = ProgramFolder();
  if (folder.empty() || folder.size() > INT_MAX) return {};
  // A folder with characters outside the ANSI code page has no ANSI form: a best-fit or '?'
  // substitute would name another folder.
  const int in_size = static_cast<int>(folder.size());
  BOOL lossy = FALSE;
  const int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, win32::Wide(folder), in_size,
                                       nullptr, 0, nullptr, &lossy);
  if (size <= 0 || lossy) return {};
  std::string out(static_cast<std::size_t>(size), '\0');
  if (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, win32::Wide(folder), in_size, out.data(),
                          size, nullptr, &lossy) != size ||
      lossy)
    return {};
  return out;
}

char16_t PathSeparator() {
  return u'\\';
}

std::u16string ProgramFileName() {
  const std::u16string path = ExecutablePath();
  const auto separator = path.rfind(u'\\');
  if (separator == std::u16string::npos) return {};
  return path.substr(separator + 1);
}

std::u16string_view ExecutableSuffix() {
  return u".exe";
}

std::uint32_t TickCount() {
  return GetTickCount();
}

void SetErrorMode(std::uint32_t mode) {
  ::SetErrorMode(mode);
}

void SleepFor(std::chrono::milliseconds duration) {
  // Sleep takes a 32-bit count and its clock ticks coarsely; sleep again for what remains.
  const auto deadline = std::chrono::steady_clock::now() + duration;
  for (;;) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    Sleep(static_cast<DWORD>(std::min<std::int64_t>(left.count(), INFINITE - 1)));
  }
}

}  // namespace kz::platform
