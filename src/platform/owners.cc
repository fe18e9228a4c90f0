// What the owners of OS resources share on every backend: destruction and moves, written in
// terms of each type's own Close or Unmap, which the backend provides.
#include <utility>

#include "platform/library.h"
#include "platform/named_event.h"
#include "platform/shared_memory.h"

namespace kz::platform {

SharedView::~SharedView() {
  (void)Unmap();
}

SharedView::SharedView(SharedView&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      lifetime_(std::move(other.lifetime_)) {}

SharedView& SharedView::operator=(SharedView&& other) noexcept {
  if (this != &other) {
    (void)Unmap();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    lifetime_ = std::move(other.lifetime_);
  }
  return *this;
}

Library::~Library() {
  (void)Close();
}

Library::Library(Library&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

Library& Library::operator=(Library&& other) noexcept {
  if (this != &other) {
    (void)Close();
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

NamedEvent::~NamedEvent() {
  (void)Close();
}

NamedEvent::NamedEvent(NamedEvent&& other) noexcept
    : object_(std::exchange(other.object_, nullptr)), lifetime_(std::move(other.lifetime_)) {}

NamedEvent& NamedEvent::operator=(NamedEvent&& other) noexcept {
  if (this != &other) {
    (void)Close();
    object_ = std::exchange(other.object_, nullptr);
    lifetime_ = std::move(other.lifetime_);
  }
  return *this;
}

}  // namespace kz::platform
