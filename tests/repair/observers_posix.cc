// The events' clock on Linux: process ids, handed out in order.
#include <algorithm>
#include <fstream>

#include "observers.h"

namespace kz::test {

namespace {

int ReadIntFile(const char* path) {
  std::ifstream in(path);
  int value = 0;
  in >> value;
  return value;
}

// Distance from `base` in the order ids are handed out, so that a wrap of the counter keeps
// the order.
int Since(int base, int id) {
  static const int limit = ReadIntFile("/proc/sys/kernel/pid_max");
  return ((id - base) % limit + limit) % limit;
}

}  // namespace

int EventMark() {
  return ReadIntFile("/proc/sys/kernel/ns_last_pid");
}

std::vector<ReceivedEvent> EventsAfter(const std::vector<recorder::Record>& log, int sinceMark,
                                       bool& markerSeen) {
  std::vector<ReceivedEvent> events;
  markerSeen = false;
  for (const auto& record : recorder::InStartOrder(log)) {
    if (Since(sinceMark, record.pid) == 0) continue;
    if (record.line.find("Test_Marker") != std::string::npos) {
      markerSeen = true;
      continue;
    }
    // Ids beyond half the range lie before the mark.
    if (Since(sinceMark, record.pid) > 1 << 14) continue;
    events.push_back({record.pid, record.line, record.argv.size()});
  }
  return events;
}

std::vector<std::string> Timeline(int sinceMark, const std::vector<ReceivedEvent>& events,
                                  const std::vector<ReceivedNotification>& notifications) {
  struct Entry {
    int when;
    int kind;  // an event started at the same id as a mark came before the notification
    std::string label;
  };
  std::vector<Entry> entries;
  for (const auto& event : events) {
    const std::string word = ResultWord(event.line);
    const std::string label = word.empty() ? "begin" : "end " + word;
    entries.push_back({Since(sinceMark, event.processId), 0, label});
  }
  for (const auto& notification : notifications)
    entries.push_back(
        {Since(sinceMark, notification.processMark), 1, PreviewStateName(notification.state)});
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.when != b.when ? a.when < b.when : a.kind < b.kind;
  });
  std::vector<std::string> labels;
  for (const auto& entry : entries) labels.push_back(entry.label);
  return labels;
}

std::vector<std::string> AsObserved(const std::vector<std::string>& merged) {
  return merged;
}

}  // namespace kz::test
