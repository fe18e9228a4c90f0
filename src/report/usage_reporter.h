// Usage events: each one starts the separate sender program with the event on its command line.
// The reporter keeps no state and never waits for the sender; a missing or failing sender
// changes nothing for the caller. Safe to call from several threads at once.
#pragma once

#include <cstdint>
#include <string>

namespace kz {

class UsageReporter {
 public:
  // Starts the sender with the event, and returns once it has started or failed to start.
  static void SendEvent(const std::u16string& window, const std::u16string& activity,
                        const std::u16string& attribute);
  // Starts `application` with `commandLine`; -1 when it cannot start, else its exit code read
  // at once (259 while it runs).
  static std::int32_t StartProcess(const std::u16string& application,
                                   const std::u16string& commandLine);

  // The sender's command line: the three texts inserted as they are, nothing escaped.
  static std::u16string BuildCommandLine(const std::u16string& window,
                                         const std::u16string& activity,
                                         const std::u16string& attribute);
  // The program folder followed by "nimbral", the separator and "Orvanta.exe"; empty when the
  // program folder is unknown.
  static std::u16string SenderPath();
};

}  // namespace kz
