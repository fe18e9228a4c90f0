// Win32 things that are not disk files: the null and console devices, a named pipe whose server
// never writes (a read of it would wait), and a folder.
#include <windows.h>

#include <string>

#include "file_kind_cases.h"

namespace kz::platform::test {

std::vector<NonRegularName> MakeNonRegularNames(const std::filesystem::path& folder) {
  const std::wstring pipe = L"\\\\.\\pipe\\kz_file_kind_" + std::to_wstring(GetCurrentProcessId());
  // Enough instances for every open the test makes; the handles stay open until the process ends.
  for (int i = 0; i < 8; ++i)
    CreateNamedPipeW(pipe.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, PIPE_UNLIMITED_INSTANCES,
                     4096, 4096, 0, nullptr);
  const auto directory = folder / "folder.jpg";
  std::filesystem::create_directory(directory);
  return {
      {"null device", u"NUL", true},
      {"named pipe", std::u16string(pipe.begin(), pipe.end()), true},
      {"folder", directory.u16string(), false},
  };
}

}  // namespace kz::platform::test
