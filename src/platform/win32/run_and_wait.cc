// Running a program to its end on Win32. A console interrupt reaches the child by itself, as it
// shares our console; the control handler keeps this process waiting for it.
#include <windows.h>

#include "platform/process.h"
#include "platform/win32/scoped_handle.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_status.h"

namespace kz::platform {

Result<int> RunAndWait(const std::vector<std::u16string>& argv) {
  auto joined = JoinCommandLine(argv);
  if (!joined) return Status(StatusCode::kInvalidArgument, "RunAndWait: no such command line");
  std::u16string line = std::move(*joined);  // CreateProcessW may write into it
  // The child writes where we write: our standard handles, made inheritable for it. Nothing
  // else of ours is inheritable.
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  for (const HANDLE h : {startup.hStdInput, startup.hStdOutput, startup.hStdError})
    if (h != nullptr && h != INVALID_HANDLE_VALUE)
      SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, win32::Wide(line.data()), nullptr, nullptr, TRUE, 0, nullptr,
                      nullptr, &startup, &info))
    return win32::FromWin32Error("CreateProcessW");
  const win32::ScopedHandle process(info.hProcess);
  const win32::ScopedHandle thread(info.hThread);
  if (WaitForSingleObject(process.get(), INFINITE) != WAIT_OBJECT_0)
    return win32::FromWin32Error("WaitForSingleObject");
  DWORD code = 0;
  if (!GetExitCodeProcess(process.get(), &code)) return win32::FromWin32Error("GetExitCodeProcess");
  return static_cast<int>(code);
}

Status SetProcessName(std::string_view /*name*/) {
  return Status(StatusCode::kUnsupported, "SetProcessName: the name is the executable's");
}

}  // namespace kz::platform
