// Outcomes of platform operations as values. Nothing in the port throws except std::bad_alloc;
// each backend maps its errno or last-error value to a StatusCode in one function.
#pragma once

#include <string>
#include <utility>

namespace kz::platform {

enum class StatusCode {
  kOk = 0,
  kNotFound,
  kAccessDenied,
  kExists,
  kBusy,
  kTimedOut,
  kInvalidArgument,
  kInvalidData,
  kTooLarge,
  kIo,
  // The operation does not exist on this system (a backend that has no such call).
  kUnsupported,
};

class Status {
 public:
  Status() = default;
  Status(StatusCode code, std::string context) : code_(code), context_(std::move(context)) {}
  static Status Ok() { return {}; }

  bool ok() const { return code_ == StatusCode::kOk; }
  StatusCode code() const { return code_; }
  // The failed call and what it worked on, for diagnosis only; never shown to users.
  const std::string& context() const { return context_; }

 private:
  StatusCode code_ = StatusCode::kOk;
  std::string context_;
};

// A value or the Status that explains its absence.
template <class T>
class Result {
 public:
  Result(T value) : value_(std::move(value)), has_value_(true) {}  // NOLINT: implicit by design
  Result(Status status) : status_(std::move(status)) {}            // NOLINT: implicit by design

  bool ok() const { return has_value_; }
  const Status& status() const { return status_; }
  T& value() & { return value_; }
  const T& value() const& { return value_; }
  T&& value() && { return std::move(value_); }
  T* operator->() { return &value_; }
  const T* operator->() const { return &value_; }
  T& operator*() & { return value_; }

 private:
  T value_{};
  Status status_;
  bool has_value_ = false;
};

}  // namespace kz::platform
