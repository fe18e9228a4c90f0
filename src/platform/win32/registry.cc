// The per-user registry on Win32: the keys of HKEY_CURRENT_USER themselves. The registry
// functions return their error instead of setting the last error, so each result is mapped
// directly.
#include "platform/registry.h"

#include <windows.h>

#include <utility>

#include "platform/win32/wide.h"
#include "platform/win32/win32_status.h"

namespace kz::platform {
namespace {

// The registry's error codes are non-negative, so the cast keeps their value: ERROR_ACCESS_DENIED,
// for instance, becomes kAccessDenied with the name of the call as its text.
Status FromRegistryError(LONG rc, const char* call) {
  return Status(win32::CodeFromWin32Error(static_cast<std::uint32_t>(rc)), call);
}

// The same key paths as every backend takes: the system would silently accept some of the
// malformed ones (a trailing backslash), which would let a path mean two things.
bool IsKeyPath(const std::u16string& path) {
  // The empty test has to come first, as front() and back() are undefined on an empty string.
  if (path.empty() || path.front() == u'\\' || path.back() == u'\\') return false;
  // The system reads a path only up to its first NUL, so one inside the text would silently name a
  // shorter path.
  return path.find(u"\\\\") == std::u16string::npos && path.find(u'\0') == std::u16string::npos;
}

}  // namespace

// Sole owner of an open HKEY; copying is deleted so that no two objects close the same key.
struct RegistryKey::Impl {
  explicit Impl(HKEY k) : key(k) {}
  ~Impl() {
    // The key is null here once Close() has taken it out.
    if (key != nullptr) RegCloseKey(key);
  }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  HKEY key;
};

// These are defaulted in this file because Impl is complete only here.
RegistryKey::RegistryKey() = default;
RegistryKey::~RegistryKey() = default;
RegistryKey::RegistryKey(RegistryKey&&) noexcept = default;
RegistryKey& RegistryKey::operator=(RegistryKey&&) noexcept = default;

// Unlike Create, this fails with kNotFound when the key is missing. It asks for full access, so a
// key that the user may only read is refused too.
Result<RegistryKey> RegistryKey::Open(const std::u16string& path) {
  if (!IsKeyPath(path)) return Status(StatusCode::kInvalidArgument, "RegOpenKeyExW: key path");
  HKEY key = nullptr;
  const LONG rc = RegOpenKeyExW(HKEY_CURRENT_USER, win32::Wide(path), 0, KEY_ALL_ACCESS, &key);
  if (rc != ERROR_SUCCESS) return FromRegistryError(rc, "RegOpenKeyExW");
  RegistryKey opened;
  opened.impl_ = std::make_unique<Impl>(key);
  return opened;
}

// Opens the key if it exists and otherwise makes it, along with missing parents; the caller is not
// told which happened. KEY_WRITE does not include the right to query values, so a caller that
// needs Query must use Open.
Result<RegistryKey> RegistryKey::Create(const std::u16string& path) {
  if (!IsKeyPath(path)) return Status(StatusCode::kInvalidArgument, "RegCreateKeyExW: key path");
  HKEY key = nullptr;
  const LONG rc = RegCreateKeyExW(HKEY_CURRENT_USER, win32::Wide(path), 0, nullptr,
                                  REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, nullptr);
  if (rc != ERROR_SUCCESS) return FromRegistryError(rc, "RegCreateKeyExW");
  RegistryKey created;
  created.impl_ = std::make_unique<Impl>(key);
  return created;
}

bool RegistryKey::is_open() const {
  return impl_ != nullptr;
}

// The bytes are stored exactly as given, so a terminating null is stored only if the caller
// includes it in data.
Status RegistryKey::SetString(const std::u16string& valueName, std::span<const std::byte> data) {
  if (!impl_) return Status(StatusCode::kInvalidArgument, "RegSetValueExW: key not open");
  if (valueName.find(u'\0') != std::u16string::npos)
    return Status(StatusCode::kInvalidArgument, "RegSetValueExW: value name");
  // The size parameter is a DWORD; without this test a size of 4294967296 would be cast to 0.
  if (data.size() > MAXDWORD) return Status(StatusCode::kTooLarge, "RegSetValueExW");
  // An empty value still needs a data address.
  static const BYTE kNothing = 0;
  const BYTE* bytes = data.empty() ? &kNothing : reinterpret_cast<const BYTE*>(data.data());
  const LONG rc = RegSetValueExW(impl_->key, win32::Wide(valueName), 0, REG_SZ, bytes,
                                 static_cast<DWORD>(data.size()));
  if (rc != ERROR_SUCCESS) return FromRegistryError(rc, "RegSetValueExW");
  return Status::Ok();
}

// Stops at the first failure; values written before it stay in the registry.
Status RegistryKey::SetStrings(std::span<const RegistryString> values) {
  for (const RegistryString& value : values)
    if (Status s = SetString(value.name, value.data); !s.ok()) return s;
  return Status::Ok();
}

Result<RegistryValue> RegistryKey::Query(const std::u16string& valueName) const {
  if (!impl_) return Status(StatusCode::kInvalidArgument, "RegQueryValueExW: key not open");
  if (valueName.find(u'\0') != std::u16string::npos)
    return Status(StatusCode::kInvalidArgument, "RegQueryValueExW: value name");
  RegistryValue value;
  DWORD type = 0;
  DWORD size = 0;
  // With no data buffer the call reports only the size, which the loop uses for its first read.
  LONG rc = RegQueryValueExW(impl_->key, win32::Wide(valueName), nullptr, &type, nullptr, &size);
  // Another process may make the value longer between the two calls; then ask again.
  for (int attempt = 0; rc == ERROR_SUCCESS && attempt < 8; ++attempt) {
    value.data.resize(size);
    rc = RegQueryValueExW(impl_->key, win32::Wide(valueName), nullptr, &type,
                          reinterpret_cast<BYTE*>(value.data.data()), &size);
    // The failed read has put the larger size into size. If 10 bytes were announced and the value
    // is now 24, the next round resizes to 24; rc is reset to keep the loop going.
    if (rc == ERROR_MORE_DATA) {
      rc = ERROR_SUCCESS;
      continue;
    }
    if (rc == ERROR_SUCCESS) {
      // The value may also have become shorter, so the buffer is cut to what was really read.
      value.data.resize(size);
      value.type = type;
      return value;
    }
  }
  // Reached with success only when all eight reads found the value grown; without this the caller
  // would get an error result that carries kOk.
  if (rc == ERROR_SUCCESS) rc = ERROR_MORE_DATA;
  return FromRegistryError(rc, "RegQueryValueExW");
}

Status RegistryKey::Close() {
  if (!impl_) return Status::Ok();
  // The key is taken out first so that the destructor run by reset() does not close it, and the
  // one real close can report its result. Even if that fails, the object counts as closed.
  const HKEY key = std::exchange(impl_->key, nullptr);
  impl_.reset();
  const LONG rc = RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return FromRegistryError(rc, "RegCloseKey");
  return Status::Ok();
}

}  // namespace kz::platform
