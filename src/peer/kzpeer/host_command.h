// `kzpeer host`: plays the controlling application for the service's lifetime.
#pragma once

#include <string>
#include <vector>

namespace kz::peer {

// Takes the process name "QXUI.exe", starts KZImgRepair from the program folder, waits until
// its window answers, runs `command` (or waits for an interrupt when it is empty), then asks
// the service to close and waits until it has let go of its presence mutex. Returns the
// command's exit code, 0 after an interrupt, or 2 with a sentence on standard error.
int HostService(const std::vector<std::string>& command);

}  // namespace kz::peer
