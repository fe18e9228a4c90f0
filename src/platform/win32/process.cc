// Starting programs and listing processes on Win32: CreateProcessW of the application path
// itself, and a Toolhelp snapshot of the process list with its ANSI names.
#include "platform/process.h"

#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include "platform/win32/scoped_handle.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_status.h"

namespace kz::platform {

std::int32_t StartProcess(const std::u16string& application, const std::u16string& commandLine) {
  // An embedded zero would make the system start another program, or another line, than given.
  if (application.empty() || application.find(u'\0') != std::u16string::npos ||
      commandLine.find(u'\0') != std::u16string::npos)
    return -1;
  // CreateProcessW may write into the command line, so it gets a copy of its own.
  std::u16string line = commandLine;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(win32::Wide(application), win32::Wide(line.data()), nullptr, nullptr, FALSE,
                      0, nullptr, nullptr, &startup, &info))
    return -1;
  const win32::ScopedHandle process(info.hProcess);
  const win32::ScopedHandle thread(info.hThread);
  DWORD code = 0;
  // The child has started either way; one whose code cannot be read counts as running.
  if (!GetExitCodeProcess(process.get(), &code)) return static_cast<std::int32_t>(kStillActive);
  return static_cast<std::int32_t>(code);
}

Result<std::vector<std::string>> ListProcessNames() {
  const win32::ScopedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot.valid()) return win32::FromWin32Error("CreateToolhelp32Snapshot");
  std::vector<std::string> names;
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  // The ANSI entry: names in the process's code page, as the caller compares them.
  for (BOOL more = Process32First(snapshot.get(), &entry); more;
       more = Process32Next(snapshot.get(), &entry))
    names.emplace_back(entry.szExeFile);
  if (GetLastError() != ERROR_NO_MORE_FILES) return win32::FromWin32Error("Process32Next");
  return names;
}

}  // namespace kz::platform
