// The events' clock on Windows: the sender's log itself, whose records come in the order they
// were written. The service does not wait for a sender, so one started earlier may write later:
// a notification and an event are not merged, and a repair's begin event is put before its end.
#include <algorithm>

#include "observers.h"
#include "program_folder.h"

namespace kz::test {

int EventMark() {
  return static_cast<int>(recorder::ReadLog(SenderLogPath()).size());
}

std::vector<ReceivedEvent> EventsAfter(const std::vector<recorder::Record>& log, int sinceMark,
                                       bool& markerSeen) {
  std::vector<ReceivedEvent> events;
  markerSeen = false;
  for (std::size_t i = static_cast<std::size_t>(std::max(sinceMark, 0)); i < log.size(); ++i) {
    const auto& record = log[i];
    if (record.line.find("Test_Marker") != std::string::npos) {
      markerSeen = true;
      continue;
    }
    events.push_back({record.pid, record.line, record.argv.size()});
  }
  std::stable_partition(events.begin(), events.end(), [](const ReceivedEvent& event) {
    return ResultWord(event.line).empty();
  });
  return events;
}

namespace {

bool IsEvent(const std::string& label) {
  return label == "begin" || label.starts_with("end ");
}

}  // namespace

std::vector<std::string> Timeline(int /*sinceMark*/, const std::vector<ReceivedEvent>& events,
                                  const std::vector<ReceivedNotification>& notifications) {
  std::vector<std::string> labels;
  for (const auto& notification : notifications)
    labels.push_back(PreviewStateName(notification.state));
  for (const auto& event : events) {
    const std::string word = ResultWord(event.line);
    labels.push_back(word.empty() ? "begin" : "end " + word);
  }
  return labels;
}

std::vector<std::string> AsObserved(const std::vector<std::string>& merged) {
  std::vector<std::string> observed = merged;
  std::stable_partition(observed.begin(), observed.end(),
                        [](const std::string& label) { return !IsEvent(label); });
  return observed;
}

}  // namespace kz::test
