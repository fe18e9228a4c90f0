// Windows across processes: the helper finds a window by title and sends to it while a thread
// of the test runs the window's message loop.
#include "platform/window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ipc_test_support.h"

namespace kz::platform::testing {
namespace {

// What a test window saw, written by its thread and read by the test.
struct Journal {
  std::mutex mu;
  std::condition_variable changed;
  std::vector<std::string> events;  // "copy:<tag>:<text>", "close", "destroy"
  // When set, a copy-data with this tag holds the window thread until `release` is true.
  std::uintptr_t hold_tag = 0;
  bool holding = false;
  bool release = false;

  void Add(std::string event) {
    std::lock_guard lock(mu);
    events.push_back(std::move(event));
    changed.notify_all();
  }
  std::vector<std::string> Snapshot() {
    std::lock_guard lock(mu);
    return events;
  }
  void WaitUntilHolding() {
    std::unique_lock lock(mu);
    changed.wait(lock, [&] { return holding; });
  }
  void Release() {
    std::lock_guard lock(mu);
    release = true;
    changed.notify_all();
  }
};

std::intptr_t TestWindowProc(const Message& message) {
  auto* journal = static_cast<Journal*>(WindowUserData(message.window));
  switch (message.id) {
    case MessageId::kCopyData: {
      const auto& data = message.copy_data;
      journal->Add(
          "copy:" + std::to_string(data.tag) + ":" +
          std::string(reinterpret_cast<const char*>(data.bytes.data()), data.bytes.size()));
      std::unique_lock lock(journal->mu);
      if (data.tag == journal->hold_tag && !journal->release) {
        journal->holding = true;
        journal->changed.notify_all();
        journal->changed.wait(lock, [&] { return journal->release; });
      }
      // A result each sender can tell apart: it must come back to the right one.
      return static_cast<std::intptr_t>(data.tag * 1000 + data.bytes.size());
    }
    case MessageId::kClose:
      journal->Add("close");
      return DefaultWindowProc(message);
    case MessageId::kDestroy:
      journal->Add("destroy");
      PostQuitMessage(7);
      return 0;
    default:
      return DefaultWindowProc(message);
  }
}

std::string UniqueClassName() {
  static std::atomic<int> counter{0};
  return "KZTestClass" + std::to_string(++counter);
}

// A window on a thread of its own, running the loop of the service until quit or destruction.
class WindowThread {
 public:
  explicit WindowThread(std::string title) : title_(std::move(title)) {
    std::promise<Status> created;
    auto ready = created.get_future();
    thread_ = std::thread([this, &created] {
      const std::string class_name = UniqueClassName();
      Status registered = RegisterWindowClass(class_name, TestWindowProc);
      auto window = registered.ok() ? CreateHiddenWindow(class_name, title_, &journal)
                                    : Result<Window>(registered);
      if (!window.ok()) {
        created.set_value(window.status());
        return;
      }
      handle_ = window->handle();
      created.set_value(Status::Ok());
      Message message;
      for (;;) {
        const NextMessage got = GetNextMessage(message);
        if (got == NextMessage::kQuit) break;
        if (got == NextMessage::kError) continue;
        TranslateWindowMessage(message);
        DispatchWindowMessage(message);
      }
      exit_code_ = static_cast<int>(message.wparam);
    });
    status_ = ready.get();
  }
  ~WindowThread() {
    if (thread_.joinable()) {
      if (status_.ok()) (void)PostWindowMessage(handle_, MessageId::kQuit, 0);
      thread_.join();
    }
  }
  void Join() { thread_.join(); }

  const Status& status() const { return status_; }
  const WindowHandle& handle() const { return handle_; }
  int exit_code() const { return exit_code_; }
  Journal journal;

 private:
  std::string title_;
  Status status_;
  WindowHandle handle_;
  int exit_code_ = -1;
  std::thread thread_;
};

class WindowTest : public ::testing::Test {
 protected:
  ObjectIsolation isolation_;
};

TEST_F(WindowTest, HelperFindsWindowByTitleAndGetsTheProcedureResult) {
  WindowThread window("KZImgRepair_Wndname");
  ASSERT_TRUE(window.status().ok()) << window.status().context();

  Helper sender({"send", "KZImgRepair_Wndname", "9999", "C:\\a.jpg"});
  ASSERT_TRUE(sender.started());
  EXPECT_EQ(sender.Wait(), kHelperOk);
  // The send returned only after the procedure had run: the journal already holds it.
  EXPECT_EQ(window.journal.Snapshot(), std::vector<std::string>{"copy:9999:C:\\a.jpg"});

  // A title must match exactly; a prefix or another case is another window.
  for (const char* other : {"KZImgRepair_Wnd", "kzimgrepair_wndname", "KZImgRepair_Wndname "}) {
    Helper miss({"send", other, "1", "x"});
    EXPECT_EQ(miss.Wait(), kHelperNotFound) << other;
  }
}

TEST_F(WindowTest, SendBlocksUntilHandledAndTwoSendersAreServedInTurn) {
  WindowThread window("Kavroz_PreivewDialog");
  ASSERT_TRUE(window.status().ok()) << window.status().context();
  {
    std::lock_guard lock(window.journal.mu);
    window.journal.hold_tag = 1;
  }
  Helper first({"send", "Kavroz_PreivewDialog", "1", "first"});
  window.journal.WaitUntilHolding();
  Helper second({"send", "Kavroz_PreivewDialog", "2", "second!"});
  // While the first is held, neither sender may return, and the second is not served.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(window.journal.Snapshot(), std::vector<std::string>{"copy:1:first"});
  window.journal.Release();
  EXPECT_EQ(first.Wait(), kHelperOk);
  EXPECT_EQ(second.Wait(), kHelperOk);
  EXPECT_EQ(window.journal.Snapshot(),
            (std::vector<std::string>{"copy:1:first", "copy:2:second!"}));
}

TEST_F(WindowTest, ResultsGoBackToTheirOwnSenderAcrossThreads) {
  WindowThread window("KZImgRepair_Wndname");
  ASSERT_TRUE(window.status().ok());
  auto found = FindWindowByTitle("KZImgRepair_Wndname");
  ASSERT_TRUE(found.ok());
  EXPECT_TRUE(*found == window.handle());
  std::vector<std::thread> senders;
  std::atomic<int> wrong{0};
  for (int t = 1; t <= 4; ++t) {
    senders.emplace_back([&, t] {
      // Some threads share the found handle, others find their own.
      WindowHandle target = t % 2 ? *found : FindWindowByTitle("KZImgRepair_Wndname").value();
      const std::string text(static_cast<std::size_t>(t), 'a');
      for (int i = 0; i < 50; ++i) {
        auto result = SendCopyData(target, static_cast<std::uintptr_t>(t),
                                   std::as_bytes(std::span(text.data(), text.size())));
        if (!result.ok() || *result != t * 1000 + t) ++wrong;
      }
    });
  }
  for (auto& s : senders) s.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(window.journal.Snapshot().size(), 200u);
}

TEST_F(WindowTest, CloseRequestDestroysTheWindowAndLaterSendsFail) {
  WindowThread window("KZImgRepair_Wndname");
  ASSERT_TRUE(window.status().ok());
  auto stale = FindWindowByTitle("KZImgRepair_Wndname");
  ASSERT_TRUE(stale.ok());

  Helper closer({"close", "KZImgRepair_Wndname"});
  EXPECT_EQ(closer.Wait(), kHelperOk);
  window.Join();  // kDestroy posted quit(7): the loop ended on its own
  EXPECT_EQ(window.exit_code(), 7);
  EXPECT_EQ(window.journal.Snapshot(), (std::vector<std::string>{"close", "destroy"}));

  // Gone for a handle found before, for a new search and for a helper.
  const char payload[] = "late";
  auto late = SendCopyData(*stale, 9999, std::as_bytes(std::span(payload)));
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.status().code(), StatusCode::kNotFound);
  EXPECT_EQ(FindWindowByTitle("KZImgRepair_Wndname").status().code(), StatusCode::kNotFound);
  Helper after({"send", "KZImgRepair_Wndname", "9999", "late"});
  EXPECT_EQ(after.Wait(), kHelperNotFound);
  EXPECT_EQ(PostWindowMessage(window.handle(), MessageId::kQuit).code(), StatusCode::kNotFound);
}

TEST_F(WindowTest, SenderKilledWhileItsMessageIsHandledLeavesTheWindowServing) {
  WindowThread window("KZImgRepair_Wndname");
  ASSERT_TRUE(window.status().ok());
  {
    std::lock_guard lock(window.journal.mu);
    window.journal.hold_tag = 5;
  }
  Helper victim({"send", "KZImgRepair_Wndname", "5", "doomed"});
  window.journal.WaitUntilHolding();
  victim.Kill();
  EXPECT_EQ(victim.Wait(), kHelperKilled);
  window.journal.Release();  // the reply now goes to a dead peer; that must cost nothing

  Helper next({"send", "KZImgRepair_Wndname", "6", "next"});
  EXPECT_EQ(next.Wait(), kHelperOk);
  EXPECT_EQ(window.journal.Snapshot(), (std::vector<std::string>{"copy:5:doomed", "copy:6:next"}));
}

TEST_F(WindowTest, OversizedPayloadIsRefusedBeforeItIsSent) {
  WindowThread window("KZImgRepair_Wndname");
  ASSERT_TRUE(window.status().ok());
  auto found = FindWindowByTitle("KZImgRepair_Wndname");
  ASSERT_TRUE(found.ok());
  std::vector<std::byte> at_cap(kMaxCopyDataBytes, std::byte{1});
  std::vector<std::byte> over(kMaxCopyDataBytes + 1, std::byte{1});
  auto fits = SendCopyData(*found, 3, at_cap);
  ASSERT_TRUE(fits.ok()) << fits.status().context();
  EXPECT_EQ(*fits, static_cast<std::intptr_t>(3000 + kMaxCopyDataBytes));
  EXPECT_EQ(SendCopyData(*found, 3, over).status().code(), StatusCode::kTooLarge);
  EXPECT_EQ(window.journal.Snapshot().size(), 1u);
}

TEST_F(WindowTest, SendFromTheWindowsOwnThreadCallsTheProcedureDirectly) {
  const std::string class_name = UniqueClassName();
  ASSERT_TRUE(RegisterWindowClass(class_name, TestWindowProc).ok());
  EXPECT_EQ(RegisterWindowClass(class_name, TestWindowProc).code(), StatusCode::kExists);
  EXPECT_EQ(CreateHiddenWindow("NoSuchClass", "t").status().code(), StatusCode::kNotFound);
  Journal journal;
  auto window = CreateHiddenWindow(class_name, "Own thread", &journal);
  ASSERT_TRUE(window.ok()) << window.status().context();
  const char text[] = {'h', 'i'};
  auto result = SendCopyData(window->handle(), 4, std::as_bytes(std::span(text)));
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(*result, 4002);

  // A posted close goes through the loop and the default processing; then quit ends it.
  ASSERT_TRUE(PostWindowMessage(window->handle(), MessageId::kClose).ok());
  Message message;
  ASSERT_EQ(GetNextMessage(message), NextMessage::kMessage);
  EXPECT_EQ(message.id, MessageId::kClose);
  DispatchWindowMessage(message);
  ASSERT_EQ(GetNextMessage(message), NextMessage::kQuit);
  EXPECT_EQ(message.wparam, 7u);
  EXPECT_EQ(journal.Snapshot(), (std::vector<std::string>{"copy:4:hi", "close", "destroy"}));
  EXPECT_EQ(DestroyWindow(window->handle()).code(), StatusCode::kNotFound);
}

TEST_F(WindowTest, OnlyTheWindowsThreadMayDestroyIt) {
  WindowThread window("KZImgRepair_Wndname");
  ASSERT_TRUE(window.status().ok());
  EXPECT_EQ(DestroyWindow(window.handle()).code(), StatusCode::kAccessDenied);
  EXPECT_TRUE(FindWindowByTitle("KZImgRepair_Wndname").ok());
}

TEST_F(WindowTest, TitlesWithAnyBytesAreFoundExactly) {
  WindowThread slash("a/b c%");
  WindowThread plain("a%2Fb c%25");  // what an escaping bug would confuse with the first
  ASSERT_TRUE(slash.status().ok()) << slash.status().context();
  ASSERT_TRUE(plain.status().ok()) << plain.status().context();
  auto found = FindWindowByTitle("a/b c%");
  ASSERT_TRUE(found.ok());
  EXPECT_TRUE(*found == slash.handle());
  EXPECT_FALSE(*found == plain.handle());
}

}  // namespace
}  // namespace kz::platform::testing
