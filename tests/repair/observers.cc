/*
 * Lets a test see what a repair tells the outside: notifications sent to a preview window and
 * events written to the recording sender's log. PreviewWindow runs a hidden window on a thread of
 * its own, whose procedure passes payloads to Record; a mutex and a condition variable guard what
 * the test's thread reads through Take. EventsSince sends a marker event and polls the log until
 * it appears. A test first takes an EventMark, then runs the repair, then collects both.
 */
#include "observers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "peer/recorder/recorder_log.h"
#include "program_folder.h"
#include "repair/preview_notification.h"
#include "report/usage_reporter.h"

namespace kz::test {

namespace {

using namespace std::chrono_literals;
constexpr char kClassName[] = "KzTestPreviewWindow";
constexpr char16_t kMarkerActivity[] = u"Test_Marker";

std::intptr_t PreviewProcedure(const platform::Message& message) {
  // Null as long as the window has no PreviewWindow attached; such messages get the default
  // handling.
  auto* window = static_cast<PreviewWindow*>(platform::WindowUserData(message.window));
  if (message.id == platform::MessageId::kCopyData && window != nullptr &&
      message.copy_data.tag == kPreviewNotifyTag) {
    window->Record(message.copy_data.bytes);
    return 1;
  }
  if (message.id == platform::MessageId::kDestroy) {
    platform::PostQuitMessage(0);
    return 0;
  }
  return platform::DefaultWindowProc(message);
}

}  // namespace

// Cuts the word between the opening text and the next backslash: \"Result\":\"failed\" gives
// failed. A begin line has no Result and gives an empty string.
std::string ResultWord(const std::string& line) {
  static const std::string kOpen = R"(\"Result\":\")";
  const std::size_t from = line.find(kOpen);
  if (from == std::string::npos) return {};
  const std::size_t start = from + kOpen.size();
  return line.substr(start, line.find('\\', start) - start);
}

// The thread starts inside the initializer, so the members Run uses must be declared before
// thread_. Waiting for ready_ makes handle_ final before the constructor returns.
PreviewWindow::PreviewWindow() : thread_([this] { Run(); }) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return ready_; });
  if (handle_.empty()) ADD_FAILURE() << "the preview window could not be opened";
}

PreviewWindow::~PreviewWindow() {
  // Must come first: a Record still held would keep the window's thread from handling the close,
  // and join would never return.
  Release();
  if (!handle_.empty()) (void)platform::SendClose(handle_);
  thread_.join();
}

void PreviewWindow::Run() {
  (void)platform::RegisterWindowClass(kClassName, PreviewProcedure);  // once per process
  auto window = platform::CreateHiddenWindow(kClassName, "Kavroz_PreivewDialog", this);
  {
    std::lock_guard lock(mutex_);
    if (window.ok()) handle_ = window->handle();
    // Set on failure too, or the constructor would wait forever.
    ready_ = true;
  }
  changed_.notify_all();
  if (!window.ok()) return;
  platform::Message message;
  while (true) {
    const auto next = platform::GetNextMessage(message);
    if (next == platform::NextMessage::kQuit) break;
    if (next == platform::NextMessage::kMessage) platform::DispatchWindowMessage(message);
  }
}

void PreviewWindow::Record(std::span<const std::byte> payload) {
  // Read before the lock, so the stamp marks the arrival and not the end of a wait for the mutex.
  const int mark = EventMark();
  std::unique_lock lock(mutex_);
  const auto decoded = DecodePreviewNotification(payload);
  EXPECT_TRUE(decoded.has_value()) << "a notification of " << payload.size() << " bytes";
  if (decoded) received_.push_back({decoded->state, decoded->requestId, mark});
  changed_.notify_all();
  // While held, this blocks the window's thread. The notification is already stored, so WaitFor
  // can see it before Release.
  changed_.wait(lock, [&] { return !held_; });
}

std::vector<ReceivedNotification> PreviewWindow::Take() {
  std::lock_guard lock(mutex_);
  return std::exchange(received_, {});
}

void PreviewWindow::Hold() {
  std::lock_guard lock(mutex_);
  held_ = true;
}

void PreviewWindow::Release() {
  {
    std::lock_guard lock(mutex_);
    held_ = false;
  }
  changed_.notify_all();
}

void PreviewWindow::WaitFor(std::size_t count) {
  std::unique_lock lock(mutex_);
  // Gives up after 10 seconds without saying so; the caller has to check what arrived.
  changed_.wait_for(lock, 10s, [&] { return received_.size() >= count; });
}

std::vector<ReceivedEvent> EventsSince(int sinceMark, std::size_t expected) {
  const std::string log = SenderLogPath();
  UsageReporter::SendEvent(u"Test", kMarkerActivity, {});
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  std::vector<ReceivedEvent> events;
  bool markerSeen = false;
  while (true) {
    events = EventsAfter(recorder::ReadLog(log), sinceMark, markerSeen);
    // Both conditions count: the marker may appear before all expected events, and the events
    // alone would not show that nothing more follows. At the deadline the events read so far are
    // returned.
    if ((markerSeen && events.size() >= expected) || std::chrono::steady_clock::now() > deadline)
      break;
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(markerSeen) << "the recording sender never wrote the marker event to " << log;
  return events;
}

std::string BeginLine() {
  return R"( /SendInfo Window "Scan" Activity "Trigger_Repairimage_Begin")";
}

// Both arguments are inserted as they are, so a type with quotes or backslashes must be passed
// already escaped. N stands where WithoutElapsed puts it.
std::string EndLine(const std::string& resultWord, const std::string& type) {
  return R"( /SendInfo Window "Scan" Activity "Trigger_Repairimage_End" Attribute "{\"Elapsed\":\"N\",\"Result\":\")" +
         resultWord + R"(\",\"Type\":\")" + type + R"(\"}")";
}

std::string WithoutElapsed(const std::string& line) {
  static const std::string kOpen = R"(\"Elapsed\":\")";
  const std::size_t from = line.find(kOpen);
  if (from == std::string::npos) return line;
  const std::size_t digits = from + kOpen.size();
  std::size_t to = digits;
  while (to < line.size() && line[to] >= '0' && line[to] <= '9') ++to;
  // Without digits, or with more than nine, the line stays as it is and fails the comparison with
  // N; nine digits also fit any long, so std::stol cannot throw.
  if (to == digits || to - digits > 9) return line;
  EXPECT_LE(std::stol(line.substr(digits, to - digits)), 60) << line;
  return line.substr(0, digits) + "N" + line.substr(to);
}

}  // namespace kz::test
