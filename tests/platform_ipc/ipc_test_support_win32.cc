// The test support on Win32: CreateProcessW of a program beside the test's own executable, with
// its arguments quoted by the rules the C runtime parses them back with.
#include <windows.h>

#include "ipc_test_support.h"

namespace kz::platform::testing {
namespace {

// Starts helper programs with CreateProcessW and keeps the process handle, which is null when
// nothing started or Wait has already collected the exit code. The constructor widens the UTF-8
// arguments and quotes each into one command line. Wait closes and clears the handle; otherwise
// the destructor ends the process, waits for it and closes the handle.
std::wstring Widen(const std::string& text) {
  std::wstring wide(text.size(), L'\0');
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                    wide.data(), static_cast<int>(wide.size()));
  wide.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return wide;
}

// Backslashes are literal unless a quote follows them; then each one is doubled.
void AppendQuoted(std::wstring& line, const std::wstring& arg) {
  // Quoting every argument keeps an empty one, or one with spaces, a single argument.
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // One backslash before a quote becomes 2 * 1 + 1 = 3: a doubled backslash and one that escapes
    // the quote.
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  // The closing quote follows these, so they are doubled too; an odd number would turn it into a
  // literal quote.
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

std::wstring ProgramFolder() {
  std::wstring path(MAX_PATH, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(n);
  // Without a backslash, npos + 1 wraps to 0 and the folder is empty.
  return path.substr(0, path.find_last_of(L'\\') + 1);
}

}  // namespace

struct ObjectIsolation::Impl {};

ObjectIsolation::ObjectIsolation() = default;
ObjectIsolation::~ObjectIsolation() = default;

struct Helper::Impl {
  HANDLE process = nullptr;
};

Helper::Helper(const std::string& program, std::vector<std::string> args)
    : impl_(std::make_unique<Impl>()) {
  const std::wstring application = ProgramFolder() + Widen(program) + L".exe";
  std::wstring line;
  AppendQuoted(line, application);
  for (const auto& arg : args) {
    line += L' ';
    AppendQuoted(line, Widen(arg));
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // CreateProcessW may write into the command line, so it gets the string's own buffer.
  if (CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                     &startup, &info)) {
    CloseHandle(info.hThread);
    impl_->process = info.hProcess;
  }
}

Helper::~Helper() {
  if (impl_->process != nullptr) {
    TerminateProcess(impl_->process, kHelperKilled);
    WaitForSingleObject(impl_->process, INFINITE);
    CloseHandle(impl_->process);
  }
}

bool Helper::started() const {
  return impl_->process != nullptr;
}

int Helper::Wait() {
  if (impl_->process == nullptr) return -1;
  DWORD code = 0;
  const bool ok = WaitForSingleObject(impl_->process, INFINITE) == WAIT_OBJECT_0 &&
                  GetExitCodeProcess(impl_->process, &code);
  CloseHandle(impl_->process);
  impl_->process = nullptr;
  return ok ? static_cast<int>(code) : -1;
}

void Helper::Kill() {
  // The handle stays open so that Wait can still read the exit code.
  if (impl_->process != nullptr) TerminateProcess(impl_->process, kHelperKilled);
}

}  // namespace kz::platform::testing
