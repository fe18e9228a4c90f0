// Named mutexes on Win32: CreateMutexA, WaitForSingleObject and ReleaseMutex. Win32 gives
// ownership to a thread, recursively, and ignores the initial-ownership request when the mutex
// already exists; the port gives it to an object, once, whenever the mutex is free. The
// difference is bridged in this process by a table of the names that an object here owns (or is
// about to own): a second object of a held name never asks Win32, which would hand a recursive
// ownership to the holder's thread.
#include "platform/named_mutex.h"

#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <string>

#include "platform/win32/object_name.h"
#include "platform/win32/scoped_handle.h"
#include "platform/win32/win32_status.h"

namespace kz::platform {
namespace {

struct LocalOwners {
  std::mutex mu;
  std::condition_variable released;
  std::set<std::string, std::less<>> names;  // guarded by mu
};

LocalOwners& Owners() {
  static LocalOwners* owners = new LocalOwners;  // never destroyed: mutexes may outlive statics
  return *owners;
}

void Forget(const std::string& name) {
  LocalOwners& owners = Owners();
  {
    std::lock_guard lock(owners.mu);
    owners.names.erase(name);
  }
  owners.released.notify_all();
}

// A wait that ends with WAIT_ABANDONED also gives ownership: its holder ended without
// releasing it.
bool Acquired(DWORD wait) {
  return wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
}

}  // namespace

struct NamedMutex::Impl {
  std::string name;
  win32::ScopedHandle handle;
  bool owned = false;
};

NamedMutex::NamedMutex() = default;
NamedMutex::~NamedMutex() {
  (void)Close();
}
NamedMutex::NamedMutex(NamedMutex&&) noexcept = default;
NamedMutex& NamedMutex::operator=(NamedMutex&& other) noexcept {
  if (this != &other) {
    (void)Close();
    impl_ = std::move(other.impl_);
  }
  return *this;
}

Result<NamedMutex> NamedMutex::CreateOrOpen(std::string_view name, InitialOwnership ownership) {
  if (Status s = win32::CheckObjectName(name); !s.ok()) return s;
  NamedMutex mutex;
  mutex.impl_ = std::make_unique<Impl>();
  Impl& impl = *mutex.impl_;
  impl.name = std::string(name);
  const bool requested = ownership == InitialOwnership::kRequested;
  LocalOwners& owners = Owners();
  // Held across the creation so that the table and Win32 agree on who owns the name; neither
  // call blocks.
  std::lock_guard lock(owners.mu);
  const bool held_here = owners.names.contains(impl.name);
  impl.handle.reset(CreateMutexA(nullptr, requested && !held_here, impl.name.c_str()));
  if (!impl.handle.valid()) return win32::FromWin32Error("CreateMutexA " + impl.name);
  if (requested && !held_here) {
    // Win32 grants the initial ownership only to the creator; a free mutex that existed is
    // taken by a wait that does not block.
    impl.owned = GetLastError() != ERROR_ALREADY_EXISTS ||
                 Acquired(WaitForSingleObject(impl.handle.get(), 0));
    if (impl.owned) owners.names.insert(impl.name);
  }
  return mutex;
}

bool NamedMutex::is_open() const {
  return impl_ && impl_->handle.valid();
}

bool NamedMutex::owned() const {
  return is_open() && impl_->owned;
}

Status NamedMutex::Acquire() {
  if (!is_open()) return Status(StatusCode::kInvalidArgument, "mutex acquire: not open");
  if (impl_->owned) return Status::Ok();
  LocalOwners& owners = Owners();
  {
    // Another object of this process holds it: wait for it here, then claim the name.
    std::unique_lock lock(owners.mu);
    owners.released.wait(lock, [&] { return !owners.names.contains(impl_->name); });
    owners.names.insert(impl_->name);
  }
  const DWORD wait = WaitForSingleObject(impl_->handle.get(), INFINITE);
  if (!Acquired(wait)) {
    Status failed = win32::FromWin32Error("WaitForSingleObject mutex");
    Forget(impl_->name);
    return failed;
  }
  impl_->owned = true;
  return Status::Ok();
}

Status NamedMutex::Release() {
  if (!owned()) return Status(StatusCode::kAccessDenied, "mutex release: not owner");
  if (!ReleaseMutex(impl_->handle.get())) return win32::FromWin32Error("ReleaseMutex");
  impl_->owned = false;
  Forget(impl_->name);
  return Status::Ok();
}

Status NamedMutex::Close() {
  if (!impl_) return Status::Ok();
  // Closing a handle does not give up its thread's ownership on Win32; releasing first does.
  Status released = impl_->owned ? Release() : Status::Ok();
  if (!released.ok()) {
    // Released from another thread than the owner's: the owner keeps it until it ends.
    impl_->owned = false;
    Forget(impl_->name);
  }
  Status closed = impl_->handle.Close();
  return released.ok() ? closed : released;
}

}  // namespace kz::platform
