// The state of a picture as the controlling application's preview window is told it. The values
// travel in the first four bytes of a preview notification.
#pragma once

#include <cstdint>

namespace kz {

enum class PreviewState : std::uint32_t {
  Acceptable = 1,  // needs no repair: intact, or its damage was accepted
  Damaged = 2,
  Repaired = 3,
  RepairFailed = 4,
};

// The state's name as people read it (the peer tool's output, test logs).
constexpr const char* PreviewStateName(PreviewState state) {
  switch (state) {
    case PreviewState::Acceptable:
      return "Acceptable";
    case PreviewState::Damaged:
      return "Damaged";
    case PreviewState::Repaired:
      return "Repaired";
    case PreviewState::RepairFailed:
      return "RepairFailed";
  }
  return "unknown";
}

}  // namespace kz
