// A child is given our standard output handle; the C runtime's own stream (the test's report)
// keeps the handle it was opened with, so only the handle is swapped.
#include <windows.h>

#include "stdout_to_file.h"

namespace kz::test {

StdoutToFile::StdoutToFile(const std::filesystem::path& file) {
  const HANDLE out = CreateFileW(file.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return;
  saved_ = reinterpret_cast<std::intptr_t>(GetStdHandle(STD_OUTPUT_HANDLE));
  ok_ = SetStdHandle(STD_OUTPUT_HANDLE, out) != 0;
  if (!ok_) {
    CloseHandle(out);
    saved_ = -1;
  }
}

StdoutToFile::~StdoutToFile() {
  if (!ok_) return;
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(saved_));
  CloseHandle(out);
}

}  // namespace kz::test
