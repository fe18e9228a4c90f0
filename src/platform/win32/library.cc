// Run-time library loading on Win32 with LoadLibraryA.
#include "platform/library.h"

#include <windows.h>

#include <utility>

namespace kz::platform {

Result<Library> Library::Load(const std::string& path) {
  // Without a folder the loader searches the system's folders; a drive-relative "C:x.dll"
  // depends on that drive's current folder.
  if (path.find_first_of("\\/") == std::string::npos || path.find('\0') != std::string::npos)
    return Status(StatusCode::kInvalidArgument, "LoadLibraryA: not a full path: " + path);
  HMODULE module = LoadLibraryA(path.c_str());
  if (module == nullptr)
    return Status(StatusCode::kNotFound,
                  "LoadLibraryA: error " + std::to_string(GetLastError()) + ": " + path);
  Library library;
  library.handle_ = reinterpret_cast<void*>(module);
  return library;
}

void* Library::Symbol(const char* name) const {
  if (handle_ == nullptr || name == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

Status Library::Close() {
  if (handle_ == nullptr) return Status::Ok();
  void* handle = std::exchange(handle_, nullptr);
  if (!FreeLibrary(static_cast<HMODULE>(handle)))
    return Status(StatusCode::kIo, "FreeLibrary: error " + std::to_string(GetLastError()));
  return Status::Ok();
}

}  // namespace kz::platform
