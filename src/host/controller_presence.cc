/*
 * Turns process listings into a verdict that rides out failures on two levels: retries within one
 * poll, then a count carried across polls.
 */
#include "host/controller_presence.h"

#include <algorithm>
#include <chrono>

#include "host/host_constants.h"
#include "platform/system.h"

namespace kz::host {

namespace {

constexpr int kListAttempts = 4;
constexpr std::chrono::milliseconds kListRetryPause{250};

}  // namespace

std::optional<bool> ControllingProcessListed(const ProcessLister& list) {
  for (int attempt = 0; attempt < kListAttempts; ++attempt) {
    // The first attempt does not wait, so a poll that fails throughout sleeps 3 x 250 = 750 ms.
    if (attempt > 0) platform::SleepFor(kListRetryPause);
    const auto names = list();
    if (!names.ok()) continue;
    // Exact and case-sensitive: "qxui.exe" does not keep the service alive.
    return std::ranges::any_of(
        names.value(), [](const std::string& name) { return name == kControllingProcessName; });
  }
  return std::nullopt;
}

bool ControllingProcessGone(std::optional<bool> listed, int& failedPolls) {
  if (listed) {
    failedPolls = 0;
    return !*listed;
  }
  // With a limit of 3, failed polls in a row give false, false, true; one successful listing
  // restarts the count.
  return ++failedPolls >= kFailedPollsBeforeGone;
}

}  // namespace kz::host
