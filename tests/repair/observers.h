// What a repair shows to the outside, recorded by a test: the preview notifications, received by
// a window titled "Kavroz_PreivewDialog" that the test opens, and the usage events, logged by the
// recording sender. On Linux both go on one timeline: a notification is stamped with the last
// process id the system handed out when it arrived, and a sender's process id tells when it was
// started, so an event started before a notification has an id no greater than that stamp.
// Windows hands out process ids in no order: there a mark counts the sender's records, and as
// senders race to the log, only a repair's begin-before-end is observed.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "analyzers/preview_state.h"
#include "peer/recorder/recorder_log.h"
#include "platform/window.h"
#include "repair/memory_image_header.h"

namespace kz::test {

// A reading of the events' clock: the last process id handed out (Linux:
// /proc/sys/kernel/ns_last_pid); on Windows the number of records in the sender's log.
int EventMark();

struct ReceivedNotification {
  PreviewState state;
  RequestId requestId;
  int processMark;  // EventMark() on arrival
};

// Opens the preview window on a thread of its own; closes it when destroyed.
class PreviewWindow {
 public:
  PreviewWindow();
  ~PreviewWindow();
  PreviewWindow(const PreviewWindow&) = delete;
  PreviewWindow& operator=(const PreviewWindow&) = delete;

  std::vector<ReceivedNotification> Take();
  // While held, the window does not answer: each notification's sender waits until Release().
  void Hold();
  void Release();
  // Waits until at least `count` notifications have arrived (or 10 s have passed).
  void WaitFor(std::size_t count);

  // The window procedure's part, on the window thread.
  void Record(std::span<const std::byte> payload);

 private:
  void Run();

  std::mutex mutex_;
  std::condition_variable changed_;
  bool ready_ = false;
  bool held_ = false;
  std::vector<ReceivedNotification> received_;
  platform::WindowHandle handle_;
  std::thread thread_;
};

// One usage event as the sender received it.
struct ReceivedEvent {
  int processId;
  std::string line;
  std::size_t argumentCount;  // argv as the sender's runtime split it, program name included
};

// The events of senders started after `sinceMark` (an EventMark() reading), in the order in
// which they were started. Sends a marker event first and waits for it, so that every sender
// started before the call has been given time to write; then waits (at most 10 s) until at
// least `expected` events are there.
std::vector<ReceivedEvent> EventsSince(int sinceMark, std::size_t expected);
// The system's part of it: the log's events after the mark, in start order, without the marker
// event, whose presence goes to `markerSeen`.
std::vector<ReceivedEvent> EventsAfter(const std::vector<recorder::Record>& log, int sinceMark,
                                       bool& markerSeen);

// The command lines the service gives the sender, with the end text's elapsed seconds written as
// N so that a table can state them.
std::string BeginLine();
std::string EndLine(const std::string& resultWord, const std::string& type);
// The end text's result word in a command line; empty for a begin event.
std::string ResultWord(const std::string& line);
// `line` with its elapsed seconds replaced by N; fails the test when they exceed 60.
std::string WithoutElapsed(const std::string& line);

// The merged order: "Acceptable", "Damaged", "Repaired", "RepairFailed" for notifications,
// "begin" and "end <word>" for events. Where the merged order cannot be observed, the
// notifications in their order and then the events in theirs.
std::vector<std::string> Timeline(int sinceMark, const std::vector<ReceivedEvent>& events,
                                  const std::vector<ReceivedNotification>& notifications);
// What Timeline() gives for a run whose real order is `merged`.
std::vector<std::string> AsObserved(const std::vector<std::string>& merged);

}  // namespace kz::test
