// Run-time library loading on POSIX with dlopen.
#include "platform/library.h"

#include <dlfcn.h>

#include <utility>

namespace kz::platform {

Result<Library> Library::Load(const std::string& path) {
  // Without a slash dlopen would search the library directories instead of opening the given path.
  if (path.find('/') == std::string::npos || path.find('\0') != std::string::npos)
    return Status(StatusCode::kInvalidArgument, "dlopen: not a full path: " + path);
  // RTLD_NOW makes unresolved symbols fail here rather than at a later call; RTLD_LOCAL keeps the
  // library's symbols from resolving references in libraries loaded later.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    return Status(StatusCode::kNotFound, std::string("dlopen: ") + (why ? why : path));
  }
  Library library;
  library.handle_ = handle;
  return library;
}

void* Library::Symbol(const char* name) const {
  if (handle_ == nullptr || name == nullptr) return nullptr;
  return dlsym(handle_, name);
}

Status Library::Close() {
  if (handle_ == nullptr) return Status::Ok();
  // Cleared before dlclose, so even after a failure a second Close, or the destructor's, does
  // nothing.
  void* handle = std::exchange(handle_, nullptr);
  if (dlclose(handle) != 0) {
    const char* why = dlerror();
    return Status(StatusCode::kIo, std::string("dlclose: ") + (why ? why : ""));
  }
  return Status::Ok();
}

}  // namespace kz::platform
