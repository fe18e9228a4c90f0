// Whether a standard stream is shown to a person, so that output meant for the eye (a progress
// line redrawn in place) is left out of files and pipes.
// POSIX: isatty. Win32: GetConsoleMode succeeds on the stream's handle.
#pragma once

namespace kz::platform {

bool StandardErrorIsTerminal();

}  // namespace kz::platform
