// Loading a shared library at run time by its full path, and finding its exports by name.
//
// Contract:
// - Library::Load takes the library's full path (ANSI text, as LoadLibraryA does); a path without
//   a folder is refused (kInvalidArgument), so that no search of system folders can put another
//   library in its place. kNotFound when the file cannot be loaded, whatever the reason (the
//   loader's message is in the context).
// - Every symbol the library needs is resolved when it loads; its symbols stay out of the global
//   namespace of later loads.
// - Symbol(name) is the export's address, or nullptr when the library has no such export.
// - The library is unloaded when the owner is destroyed or Close() is called; addresses taken
//   from it are invalid from then on. Move-only.
// Win32: LoadLibraryA, GetProcAddress, FreeLibrary. POSIX: dlopen(RTLD_NOW | RTLD_LOCAL), dlsym,
// dlclose.
#pragma once

#include <string>

#include "platform/status.h"

namespace kz::platform {

class Library {
 public:
  Library() = default;
  ~Library();
  Library(Library&& other) noexcept;
  Library& operator=(Library&& other) noexcept;
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  static Result<Library> Load(const std::string& path);

  bool is_loaded() const { return handle_ != nullptr; }
  void* Symbol(const char* name) const;
  // The export as a function pointer of the type given, e.g. Function<int(const char*)>("f").
  template <class Signature>
  Signature* Function(const char* name) const {
    return reinterpret_cast<Signature*>(Symbol(name));
  }
  Status Close();

 private:
  void* handle_ = nullptr;
};

}  // namespace kz::platform
