// The begin and end usage events of a repair, as both repair roads send them.
#pragma once

#include <cstdint>
#include <string>

#include "repair/end_text.h"

namespace kz {

// "Scan" / "Trigger_Repairimage_Begin", without an attribute.
void SendRepairBeginEvent();

// "Scan" / "Trigger_Repairimage_End" with the end text of `result`: the whole seconds since
// `startTick` (read now) and the type text `type`.
void SendRepairEndEvent(RepairResult result, std::uint32_t startTick, const std::u16string& type);

}  // namespace kz
