// The service under faults that only POSIX has: a FIFO named as a picture, signals, a file-size
// limit, a small runtime folder, a refused object folder, a flood of connections at the
// descriptor limit, and a registry write that fails half-way.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "host/host_constants.h"
#include "platform/named_event.h"
#include "platform/shared_memory.h"
#include "platform/window.h"
#include "service_fixture.h"

namespace kz::host::testing {
namespace {

namespace fs = std::filesystem;

constexpr milliseconds kStopWait = WATCHDOG_PERIOD_MS + milliseconds(10'000);

std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A child started while this process runs under a lower limit, which the child inherits.
Child StartUnderLimit(int resource, rlim_t value, const std::vector<std::string>& argv) {
  rlimit saved{};
  ::getrlimit(resource, &saved);
  rlimit lower = saved;
  lower.rlim_cur = value;
  ::setrlimit(resource, &lower);
  Child child(argv);
  ::setrlimit(resource, &saved);
  return child;
}

std::string ServicePath() {
  return (ProgramFolder() / "KZImgRepair").string();
}

// A GIF whose repaired copy is `size` bytes or more: a long comment before its one good frame.
DamagedGif LargeDamagedGif(std::size_t size) {
  const DamagedGif small = MakeDamagedGif();
  std::vector<std::byte> comment = {std::byte{0x21}, std::byte{0xFE}};
  for (std::size_t written = 0; written < size; written += 255) {
    comment.push_back(std::byte{255});
    comment.insert(comment.end(), 255, std::byte{'c'});
  }
  comment.push_back(std::byte{0});
  constexpr std::ptrdiff_t kHeaderAndColours = 19;  // header, screen, two-colour table
  DamagedGif gif;
  for (auto* out : {&gif.damaged, &gif.repaired}) {
    const auto& from = out == &gif.damaged ? small.damaged : small.repaired;
    out->assign(from.begin(), from.begin() + kHeaderAndColours);
    out->insert(out->end(), comment.begin(), comment.end());
    out->insert(out->end(), from.begin() + kHeaderAndColours, from.end());
  }
  return gif;
}

class ServicePosixFaultsTest : public ServiceTest {};

// An open for reading of a FIFO waits for a writer: the file road would be held for good and
// every later path request abandoned behind it.
TEST_F(ServicePosixFaultsTest, PathNamingAFifoIsRefusedAndTheFileRoadGoesOn) {
  const fs::path fifo = sandbox_.work() / "stuck.gif";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(SendToService(PATH_REQUEST_TAG, PathPayload(ToU16(fifo))), 0);
  EXPECT_EQ(PublishedText(std::u16string(kFullRepairedFileNameValue)), u"");

  const DamagedGif gif = MakeDamagedGif();
  const fs::path file = sandbox_.work() / "next.gif";
  WriteBytes(file, gif.damaged);
  EXPECT_EQ(SendToService(PATH_REQUEST_TAG, PathPayload(ToU16(file))), 0);
  EXPECT_EQ(PublishedText(std::u16string(kFullRepairedFileNameValue)),
            ToU16(sandbox_.work() / "next_Repaired.gif"));
  EXPECT_EQ(ReadBytes(sandbox_.work() / "next_Repaired.gif"), gif.repaired);
}

// A store that refuses the second value (a trigger as the fault) keeps the pair of the request
// before: never one request's name beside another's repaired copy.
TEST_F(ServicePosixFaultsTest, PublishedPairStaysWholeWhenItsWriteFails) {
  const DamagedGif gif = MakeDamagedGif();
  const fs::path first = sandbox_.work() / "first.gif";
  const fs::path second = sandbox_.work() / "second.gif";
  WriteBytes(first, gif.damaged);
  WriteBytes(second, gif.damaged);
  ASSERT_EQ(SendToService(PATH_REQUEST_TAG, PathPayload(ToU16(first))), 0);
  const std::string store = (sandbox_.root() / "data/KZImgRepair/registry.sqlite3").string();
  const std::string refuse =
      "sqlite3 '" + store +
      "' \"CREATE TRIGGER refuse BEFORE UPDATE ON value WHEN new.name = 'FullRepairedFileName'"
      " BEGIN SELECT RAISE(ABORT, 'refused'); END\"";
  ASSERT_EQ(std::system(refuse.c_str()), 0);

  ASSERT_EQ(SendToService(PATH_REQUEST_TAG, PathPayload(ToU16(second))), 0);
  EXPECT_EQ(PublishedText(std::u16string(kFullFileNameValue)), ToU16(first));
  EXPECT_EQ(PublishedText(std::u16string(kFullRepairedFileNameValue)),
            ToU16(sandbox_.work() / "first_Repaired.gif"));
}

// Ended as by a close request, whichever interrupt. (That a program which blocks both, as the
// peer tool's host command does, starts it with neither blocked is the process tests' part.)
TEST_F(ServicePosixFaultsTest, InterruptsEndTheServiceAsACloseRequestDoes) {
  ASSERT_EQ(::kill(static_cast<pid_t>(service_.id()), SIGTERM), 0);
  auto code = service_.WaitFor(kStopWait);
  ASSERT_TRUE(code.has_value()) << "SIGTERM did not end the service";
  EXPECT_EQ(*code, 0);

  Child interrupted = StartService(ProgramFolder());
  ASSERT_TRUE(WaitForServiceWindow(milliseconds(10'000)));
  ASSERT_EQ(::kill(static_cast<pid_t>(interrupted.id()), SIGINT), 0);
  code = interrupted.WaitFor(kStopWait);
  ASSERT_TRUE(code.has_value()) << "SIGINT did not end the service";
  EXPECT_EQ(*code, 0);
}

class ServiceUnderLimitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (ForeignControllingProcessRuns())
      GTEST_SKIP() << "a process named QXUI.exe runs outside this test; the watchdog would see it";
    controller_ = StartNamedProcess(sandbox_, "QXUI.exe");
    ASSERT_TRUE(controller_.started());
  }
  void TearDown() override {
    if (!service_.started()) return;
    controller_.Kill();
    (void)controller_.WaitFor(milliseconds(5000));
    const auto code = service_.WaitFor(kStopWait);
    ASSERT_TRUE(code.has_value()) << "the service outlived its controlling process";
    EXPECT_EQ(*code, 0);
  }

  Sandbox sandbox_;
  Child controller_;
  Child service_;
};

// SIGXFSZ would end the service with a partial copy left behind; ignored, the short write is
// seen and the copy taken back.
TEST_F(ServiceUnderLimitsTest, CopyPastTheFileSizeLimitIsTakenBackAndTheServiceGoesOn) {
  const DamagedGif large = LargeDamagedGif(256 * 1024);
  const fs::path file = sandbox_.work() / "large.gif";
  WriteBytes(file, large.damaged);
  // The block is made here, beyond the limit, so that the service finds it made.
  auto block = platform::SharedMemory::CreateOrOpen(kSharedBlockName, CHANNEL_MAPPING_SIZE);
  ASSERT_TRUE(block.ok());
  service_ = StartUnderLimit(RLIMIT_FSIZE, 64 * 1024, {ServicePath()});
  ASSERT_TRUE(WaitForServiceWindow(milliseconds(10'000)));

  EXPECT_EQ(SendToService(PATH_REQUEST_TAG, PathPayload(ToU16(file))), 0);
  EXPECT_FALSE(service_.WaitFor(milliseconds(0)).has_value()) << "the limit ended the service";
  EXPECT_FALSE(fs::exists(sandbox_.work() / "large_Repaired.gif")) << "a partial copy stayed";
  EXPECT_EQ(PublishedText(std::u16string(kFullRepairedFileNameValue)), u"");

  const DamagedGif small = MakeDamagedGif();
  const fs::path next = sandbox_.work() / "small.gif";
  WriteBytes(next, small.damaged);
  EXPECT_EQ(SendToService(PATH_REQUEST_TAG, PathPayload(ToU16(next))), 0);
  EXPECT_EQ(ReadBytes(sandbox_.work() / "small_Repaired.gif"), small.repaired);
}

// The block is 50 MiB: on a smaller runtime folder its room cannot be had. That must show when
// the mapping is made, as a clean stop of the channel (the service then ends with 0), not as
// SIGBUS at the first exchange.
TEST_F(ServiceUnderLimitsTest, RuntimeFolderTooSmallForTheBlockStopsTheChannelCleanly) {
  const fs::path run = sandbox_.root() / "run";
  if (::mount("tmpfs", run.c_str(), "tmpfs", 0, "size=30m,mode=0700") != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs here (needs a mount namespace of its own)";
  service_ = Child({ServicePath()});
  ASSERT_TRUE(service_.started());
  const fs::path in = sandbox_.work() / "in.gif";
  WriteBytes(in, MakeDamagedGif().damaged);
  (void)RunPeer(sandbox_,
                {"memory", in.string(), "--kind", "2", "--id", "1", "-o",
                 (sandbox_.work() / "out.gif").string()},
                milliseconds(40'000));
  const auto code = service_.WaitFor(kStopWait);
  ::umount2(run.c_str(), MNT_DETACH);
  ASSERT_TRUE(code.has_value()) << "the service runs without its channel";
  EXPECT_EQ(*code, 0) << "ended by a signal (SIGBUS is 135)";
}

// The block's file holds the last picture exchanged until its last holder lets go: once the
// service and its peers are gone, nothing of it stays in the object folder.
TEST_F(ServiceUnderLimitsTest, NoPictureStaysInTheObjectFolderAfterServiceAndPeers) {
  service_ = Child({ServicePath()});
  ASSERT_TRUE(WaitForServiceWindow(milliseconds(10'000)));
  const fs::path in = sandbox_.work() / "in.gif";
  WriteBytes(in, MakeDamagedGif().damaged);
  const PeerRun run = RunPeer(sandbox_, {"memory", in.string(), "--kind", "2", "--id", "1", "-o",
                                         (sandbox_.work() / "out.gif").string()});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  controller_.Kill();
  (void)controller_.WaitFor(milliseconds(5000));
  const auto code = service_.WaitFor(kStopWait);
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0);
  for (const auto& entry : fs::directory_iterator(sandbox_.root() / "run/KZImgRepair")) {
    if (!entry.is_regular_file()) continue;
    EXPECT_EQ(entry.file_size(), 0u) << entry.path().filename() << " keeps its bytes";
  }
}

// A folder that another user could reach is refused; the service says so before it quits.
TEST_F(ServiceUnderLimitsTest, RefusedObjectFolderIsNamedOnStandardError) {
  const fs::path objects = sandbox_.root() / "run/KZImgRepair";
  fs::create_directory(objects);
  fs::permissions(objects,
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                      fs::perms::others_read | fs::perms::others_exec,
                  fs::perm_options::replace);
  const fs::path errors = sandbox_.root() / "service_errors";
  service_ = Child({"/bin/sh", "-c", "exec \"$0\" 2>\"$1\"", ServicePath(), errors.string()});
  const auto code = service_.WaitFor(kStopWait);
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0);
  const std::string said = ReadText(errors);
  EXPECT_NE(said.find("KZImgRepair: "), std::string::npos) << said;
  EXPECT_NE(said.find("mode is not 0700"), std::string::npos) << said;
}

// Hundreds of idle connections against a service with a low descriptor limit: it goes on
// answering path requests, reaps them once they hang up, and still follows its application.
TEST_F(ServiceUnderLimitsTest, FloodOfConnectionsAtTheDescriptorLimitLeavesTheServiceServing) {
  service_ = StartUnderLimit(RLIMIT_NOFILE, 64, {ServicePath()});
  ASSERT_TRUE(WaitForServiceWindow(milliseconds(10'000)));
  const fs::path folder = sandbox_.root() / "run/KZImgRepair/window.KZImgRepair_Wndname";
  std::string socket;
  for (const auto& entry : fs::directory_iterator(folder)) socket = entry.path().string();
  ASSERT_FALSE(socket.empty());
  Child flood({(ProgramFolder() / "kz_ipc_raw_peer").string(), "raw-flood", socket, "400",
               "flood.ready", "flood.end"});
  auto ready = platform::NamedEvent::CreateOrOpen("flood.ready");
  auto end = platform::NamedEvent::CreateOrOpen("flood.end");
  ASSERT_TRUE(ready.ok() && end.ok());
  ASSERT_TRUE(ready->Wait(milliseconds(30'000)).ok()) << "the flood did not connect";

  const DamagedGif gif = MakeDamagedGif();
  const fs::path file = sandbox_.work() / "during.gif";
  WriteBytes(file, gif.damaged);
  EXPECT_EQ(SendToService(PATH_REQUEST_TAG, PathPayload(ToU16(file))), 0);
  EXPECT_EQ(ReadBytes(sandbox_.work() / "during_Repaired.gif"), gif.repaired);

  ASSERT_TRUE(end->Set().ok());
  EXPECT_EQ(flood.WaitFor(milliseconds(30'000)), 0);
  const PeerRun after = RunPeer(sandbox_, {"repair", file.string()});
  EXPECT_EQ(after.exitCode, 0) << after.output;
}

}  // namespace
}  // namespace kz::host::testing
