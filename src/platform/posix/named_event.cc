// Named manual-reset events on POSIX: a futex word in a shared file mapping. The word is touched
// only through atomics, so ordering between processes comes from the word itself and the futex
// calls are nothing but sleeping and waking.
#include "platform/named_event.h"

#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <utility>

#include "platform/posix/errno_status.h"
#include "platform/posix/object_directory.h"
#include "platform/posix/unique_fd.h"

namespace kz::platform {
namespace {

constexpr std::size_t kEventFileSize = sizeof(std::uint32_t);

std::atomic_ref<std::uint32_t> Word(std::uint32_t* word) {
  return std::atomic_ref(*word);
}
std::uint32_t* Word32(void* object) {
  return static_cast<std::uint32_t*>(object);
}

// Shared (not FUTEX_PRIVATE) operations, since waiter and waker are in different processes.
long Futex(std::uint32_t* word, int op, std::uint32_t value, const timespec* deadline) {
  return ::syscall(SYS_futex, word, op, value, deadline, nullptr, FUTEX_BITSET_MATCH_ANY);
}

timespec Now() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts;
}

bool Before(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Sleeps while the word is 0. With a deadline (absolute, CLOCK_MONOTONIC) an interrupted or
// spurious wake-up resumes towards the same deadline, so signals never lengthen a wait.
Status WaitWhileZero(std::uint32_t* word, const timespec* deadline) {
  while (Word(word).load(std::memory_order_acquire) == 0) {
    // A deadline already past is a poll: asking the kernel would sleep out its timer slack
    // (50 us by default) first.
    if (deadline != nullptr && !Before(Now(), *deadline))
      return Status(StatusCode::kTimedOut, "event wait");
    if (Futex(word, FUTEX_WAIT_BITSET, 0, deadline) == 0) continue;
    switch (errno) {
      case EAGAIN:  // the word was no longer 0 when the kernel looked
      case EINTR:
        continue;
      case ETIMEDOUT:
        if (Word(word).load(std::memory_order_acquire) != 0) return Status::Ok();
        return Status(StatusCode::kTimedOut, "event wait");
      default:
        return posix::FromErrno("futex wait");
    }
  }
  return Status::Ok();
}

}  // namespace

Result<NamedEvent> NamedEvent::CreateOrOpen(std::string_view name) {
  // A fresh object (the file empty, then grown) has a zero word: not signalled. An event that
  // others hold is left alone, so opening never changes the state another process set.
  auto file = posix::ObjectFile::Open("event", name, kEventFileSize);
  if (!file.ok()) return file.status();
  void* data =
      ::mmap(nullptr, kEventFileSize, PROT_READ | PROT_WRITE, MAP_SHARED, (*file)->fd(), 0);
  if (data == MAP_FAILED) return posix::FromErrno("mmap event");
  NamedEvent event;
  event.object_ = data;
  event.lifetime_ = std::move(file).value();
  return event;
}

Status NamedEvent::Set() {
  if (!is_open()) return Status(StatusCode::kInvalidArgument, "event set: not open");
  // Nobody sleeps on a word that was already 1: a waiter only sleeps while the kernel sees 0.
  if (Word(Word32(object_)).exchange(1, std::memory_order_acq_rel) == 0) {
    if (Futex(Word32(object_), FUTEX_WAKE, INT_MAX, nullptr) < 0)
      return posix::FromErrno("futex wake");
  }
  return Status::Ok();
}

Status NamedEvent::Reset() {
  if (!is_open()) return Status(StatusCode::kInvalidArgument, "event reset: not open");
  Word(Word32(object_)).store(0, std::memory_order_release);
  return Status::Ok();
}

Status NamedEvent::Wait() {
  if (!is_open()) return Status(StatusCode::kInvalidArgument, "event wait: not open");
  return WaitWhileZero(Word32(object_), nullptr);
}

Status NamedEvent::Wait(std::chrono::milliseconds timeout) {
  if (!is_open()) return Status(StatusCode::kInvalidArgument, "event wait: not open");
  if (timeout.count() < 0) timeout = std::chrono::milliseconds(0);
  timespec deadline = Now();
  const auto ms = timeout.count();
  deadline.tv_sec += static_cast<time_t>(ms / 1000);
  deadline.tv_nsec += static_cast<long>((ms % 1000) * 1000000);
  if (deadline.tv_nsec >= 1000000000) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000;
  }
  return WaitWhileZero(Word32(object_), &deadline);
}

Status NamedEvent::Close() {
  if (object_ == nullptr) return Status::Ok();
  const int unmapped = ::munmap(std::exchange(object_, nullptr), kEventFileSize);
  const Status status = unmapped == 0 ? Status::Ok() : posix::FromErrno("munmap event");
  lifetime_.reset();  // after the unmapping: the last holder empties the file
  return status;
}

}  // namespace kz::platform
