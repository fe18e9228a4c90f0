// The test's own children and sandbox on Windows: processes by handle, and a registry key that
// starts and ends each test empty. Named objects and windows live in the one session that every
// test shares, so these tests take turns (a lock of ctest's) instead of having a directory each.
#include <windows.h>

#include <cstdio>
#include <random>

#include "host/host_constants.h"
#include "host_test_support.h"
#include "platform/process.h"
#include "platform/text.h"

namespace kz::host::testing {

namespace fs = std::filesystem;

namespace {

void DeleteResultKey() {
  RegDeleteTreeW(HKEY_CURRENT_USER, reinterpret_cast<const wchar_t*>(kResultKey.data()));
}

std::u16string Wide(const std::string& text) {
  return platform::AnsiToUtf16(text).value_or(u"");
}

}  // namespace

std::string AnsiArgument(const std::u16string& text) {
  const auto* wide = reinterpret_cast<const wchar_t*>(text.c_str());
  const int length = static_cast<int>(text.size());
  BOOL lost = FALSE;
  const int size =
      WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, length, nullptr, 0, nullptr, &lost);
  if (size <= 0 || lost) return {};
  std::string ansi(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, length, ansi.data(), size, nullptr,
                      nullptr);
  return ansi;
}

Sandbox::Sandbox() {
  std::random_device seed;
  std::mt19937_64 random(seed());
  do {
    root_ = fs::temp_directory_path() / ("kz_host_" + std::to_string(random()));
  } while (!fs::create_directory(root_));
  work_ = root_ / "work";
  fs::create_directories(work_);
  DeleteResultKey();
}

Sandbox::~Sandbox() {
  DeleteResultKey();
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

Child::Child(const std::vector<std::string>& argv, const fs::path& stdoutFile) {
  std::vector<std::u16string> wide;
  for (const auto& arg : argv) wide.push_back(Wide(arg));
  auto line = platform::JoinCommandLine(wide);
  if (!line) return;
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE out = INVALID_HANDLE_VALUE;
  if (!stdoutFile.empty()) {
    out = CreateFileW(stdoutFile.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable,
                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return;
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  if (out != INVALID_HANDLE_VALUE) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  }
  PROCESS_INFORMATION info{};
  const std::u16string application = wide[0];
  // Under Wine, with every core busy, starting a process failed once in many runs (the service,
  // in a stop's CI); a second try follows, and each failure is printed with its error code.
  for (int attempt = 0; attempt < 2 && id_ == 0; ++attempt) {
    if (CreateProcessW(reinterpret_cast<const wchar_t*>(application.c_str()),
                       reinterpret_cast<wchar_t*>(line->data()), nullptr, nullptr,
                       out != INVALID_HANDLE_VALUE, 0, nullptr, nullptr, &startup, &info)) {
      CloseHandle(info.hThread);
      id_ = reinterpret_cast<std::intptr_t>(info.hProcess);
    } else {
      std::fprintf(stderr, "could not start %s: error %lu\n", argv[0].c_str(), GetLastError());
      Sleep(200);
    }
  }
  if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
}

Child::~Child() {
  Kill();
  if (id_ > 0) {
    WaitForSingleObject(reinterpret_cast<HANDLE>(id_), INFINITE);
    CloseHandle(reinterpret_cast<HANDLE>(id_));
  }
}

Child::Child(Child&& other) noexcept : id_(other.id_) {
  other.id_ = 0;
}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    this->~Child();
    id_ = other.id_;
    other.id_ = 0;
  }
  return *this;
}

std::optional<int> Child::WaitFor(milliseconds timeout) {
  if (id_ <= 0) return std::nullopt;
  const HANDLE process = reinterpret_cast<HANDLE>(id_);
  if (WaitForSingleObject(process, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0)
    return std::nullopt;
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  CloseHandle(process);
  id_ = 0;
  return static_cast<int>(code);
}

void Child::Kill() {
  if (id_ > 0) TerminateProcess(reinterpret_cast<HANDLE>(id_), 137);
}

Child StartNamedProcess(const Sandbox& sandbox, const std::string& name) {
  // A process is listed under the file name it was started from: a copy of a program that
  // sleeps.
  const fs::path folder = sandbox.root() / "named";
  fs::create_directories(folder);
  const fs::path copy = folder / name;
  std::error_code ignored;
  fs::remove(copy, ignored);
  fs::copy_file(ProgramFolder() / "kz_host_sleeper.exe", copy);
  return Child({copy.string()});
}

std::optional<std::string> SystemReaderValue(const std::u16string& valueName) {
  const std::string name(valueName.begin(), valueName.end());
  const std::string key(kResultKey.begin(), kResultKey.end());
  const std::string command = "reg query \"HKCU\\" + key + "\" /v " + name;
  std::FILE* pipe = _popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string output;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  if (_pclose(pipe) != 0) return std::nullopt;
  // "    NAME    REG_SZ    TEXT": the text after the type, to the end of its line.
  const std::string marker = name + "    REG_SZ    ";
  const auto at = output.find(marker);
  if (at == std::string::npos) return std::nullopt;
  const auto begin = at + marker.size();
  const auto end = output.find_first_of("\r\n", begin);
  return output.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

}  // namespace kz::host::testing
