// How the watchdog tells from the process list whether the controlling application still runs,
// without taking a failed listing for its end.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/status.h"

namespace kz::host {

using ProcessLister = std::function<platform::Result<std::vector<std::string>>()>;

// Whether "QXUI.exe" is listed. A listing that cannot be taken (at the descriptor limit, say) is
// asked again a few times within the poll; nullopt when it failed every time.
std::optional<bool> ControllingProcessListed(const ProcessLister& list);

// The watchdog's verdict on one poll: gone when the application was not listed, or when the
// listing has failed in kFailedPollsBeforeGone polls in a row (a failure that persists is taken
// as the application's end, so that the service never outlives it for good). `failedPolls`
// carries the count from poll to poll.
inline constexpr int kFailedPollsBeforeGone = 3;
bool ControllingProcessGone(std::optional<bool> listed, int& failedPolls);

}  // namespace kz::host
