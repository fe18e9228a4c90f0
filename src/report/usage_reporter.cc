/*
 * Turns a usage event into a start of the sender program. SendEvent builds the command line and
 * the sender's path, hands both to StartProcess and drops the result.
 */
#include "report/usage_reporter.h"

#include "platform/process.h"
#include "platform/system.h"

namespace kz {

// Window Scan and activity A without an attribute give /SendInfo Window "Scan" Activity "A" after
// a leading space; the attribute x adds Attribute "{x}" to that.
std::u16string UsageReporter::BuildCommandLine(const std::u16string& window,
                                               const std::u16string& activity,
                                               const std::u16string& attribute) {
  std::u16string line = u" /SendInfo Window \"";
  line += window;
  line += u"\" Activity \"";
  line += activity;
  // The activity's closing quote is still open here, so each branch begins by writing it.
  if (attribute.empty()) {
    line += u'"';
  } else {
    line += u"\" Attribute \"{";
    line += attribute;
    line += u"}\"";
  }
  return line;
}

std::u16string UsageReporter::SenderPath() {
  const std::u16string folder = platform::ProgramFolder();
  if (folder.empty()) return {};
  return folder + u"nimbral" + platform::PathSeparator() + u"Orvanta.exe";
}

std::int32_t UsageReporter::StartProcess(const std::u16string& application,
                                         const std::u16string& commandLine) {
  return platform::StartProcess(application, commandLine);
}

void UsageReporter::SendEvent(const std::u16string& window, const std::u16string& activity,
                              const std::u16string& attribute) {
  const std::u16string line = BuildCommandLine(window, activity, attribute);
  // Without our own folder no sender path can be formed; the event is then not sent.
  const std::u16string sender = SenderPath();
  if (sender.empty()) return;
  (void)StartProcess(sender, line);
}

}  // namespace kz
