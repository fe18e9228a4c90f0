/*
 * Checks a kernel object name by its bytes alone, without asking the system.
 */
#include "platform/win32/object_name.h"

namespace kz::platform::win32 {

Status CheckObjectName(std::string_view name) {
  // The explicit length 3 keeps the NUL among the characters searched for.
  if (name.empty() || name.size() > 200 || name == "." || name == ".." ||
      name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos)
    return Status(StatusCode::kInvalidArgument, "object name: " + std::string(name));
  return Status::Ok();
}

}  // namespace kz::platform::win32
