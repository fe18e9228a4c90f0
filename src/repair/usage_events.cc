/*
 * Sends the begin and end events of a repair through UsageReporter, both under one window name.
 */
#include "repair/usage_events.h"

#include "platform/system.h"
#include "report/usage_reporter.h"

namespace kz {

namespace {
constexpr char16_t kWindow[] = u"Scan";
}  // namespace

void SendRepairBeginEvent() {
  UsageReporter::SendEvent(kWindow, u"Trigger_Repairimage_Begin", {});
}

// The clock is read during this call, so work done afterwards is not counted.
void SendRepairEndEvent(RepairResult result, std::uint32_t startTick, const std::u16string& type) {
  UsageReporter::SendEvent(kWindow, u"Trigger_Repairimage_End",
                           FormatRepairEndText(result, startTick, platform::TickCount(), type));
}

}  // namespace kz
