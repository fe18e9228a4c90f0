// The copy runs as a child with the marker in its environment and its output in a file beside
// its folder; windows need no namespace of their own, as the tests that open them take turns.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/process.h"
#include "platform/text.h"
#include "program_folder.h"

namespace kz::test {

namespace fs = std::filesystem;

int RunCopy(const fs::path& program, const std::string& argument, const fs::path& folder,
            const fs::path& /*windows*/, std::string& output) {
  const auto line = platform::JoinCommandLine(
      {program.u16string(), platform::AnsiToUtf16(argument).value_or(u"")});
  if (!line) return -1;
  std::u16string writable = *line;
  const fs::path outputFile = fs::path(folder.wstring() + L".out");
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE out = CreateFileW(outputFile.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                 &inheritable, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return -1;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out;
  startup.hStdError = out;
  PROCESS_INFORMATION info{};
  SetEnvironmentVariableA(kProgramFolderMarker, folder.string().c_str());
  const bool started =
      CreateProcessW(program.wstring().c_str(), reinterpret_cast<wchar_t*>(writable.data()),
                     nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info) != 0;
  SetEnvironmentVariableA(kProgramFolderMarker, nullptr);
  CloseHandle(out);
  if (!started) return -1;
  CloseHandle(info.hThread);
  DWORD code = static_cast<DWORD>(-1);
  if (WaitForSingleObject(info.hProcess, INFINITE) != WAIT_OBJECT_0 ||
      !GetExitCodeProcess(info.hProcess, &code))
    code = static_cast<DWORD>(-1);
  CloseHandle(info.hProcess);
  std::ifstream in(outputFile, std::ios::binary);
  output.assign(std::istreambuf_iterator<char>(in), {});
  return static_cast<int>(code);
}

void UseOwnWindowNamespace(const fs::path& /*root*/) {}

}  // namespace kz::test
