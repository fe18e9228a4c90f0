// The in-memory road end to end: a block as the channel hands it over, the real analyzers, the
// enhancement library built here, the recording sender and a preview window of the test's own.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analyzers/image_kind.h"
#include "observers.h"
#include "program_folder.h"
#include "repair/memory_image_header.h"
#include "repair/repair_coordinator.h"
#include "repair_fixtures.h"

namespace kz::test {
namespace {

// A block of the channel's size.
struct Block {
  // Allocated on the heap, as a block of some 50 MiB would overflow a usual stack.
  Block() : bytes(std::make_unique<std::byte[]>(kMemoryBlockSize)) {}
  std::byte* data() { return bytes.get(); }
  std::unique_ptr<std::byte[]> bytes;
};

// The constructor lets a table write a row as kind, type text, image and, where needed, a false
// length.
struct Request {
  Request(std::int32_t kind, std::string typeText, Bytes image,
          std::optional<std::int64_t> imageLength = std::nullopt)
      : kind(kind),
        typeText(std::move(typeText)),
        image(std::move(image)),
        imageLength(imageLength) {}
  std::int32_t kind = 0;
  // Exactly 8 characters fill the field without a closing zero; HeaderOf cuts off anything longer.
  std::string typeText;  // up to 8 characters
  Bytes image;
  std::optional<std::int64_t> imageLength;  // when it is to differ from the image's size
  std::uint8_t idSeed = 1;
};

// Gives the same header for the same request each time, so Serve and ExpectBlock rebuild what was
// sent instead of reading it from a block that the repair may have overwritten.
MemoryImageHeader HeaderOf(const Request& request) {
  MemoryImageHeader header;
  header.headerSize = 0x11111111;  // not read
  for (std::size_t i = 0; i < 8; ++i)
    header.requestId[i] = static_cast<std::byte>(request.idSeed * 16 + i);
  header.imageKind = request.kind;
  header.imageLength =
      request.imageLength.value_or(static_cast<std::int64_t>(request.image.size()));
  std::copy_n(request.typeText.begin(), std::min<std::size_t>(8, request.typeText.size()),
              header.typeText.begin());
  return header;
}

// Overwrites the whole block first, which removes the previous row's reply and gives the bytes
// behind the image a known value. Just the real image is copied, even when the header claims
// another length, and it must fit behind the header.
void Fill(Block& block, const Request& request) {
  std::memset(block.data(), 0x5A, kMemoryBlockSize);
  WriteMemoryImageHeader(HeaderOf(request), std::span<std::byte, 40>(block.data(), 40));
  std::memcpy(block.data() + 40, request.image.data(), request.image.size());
}

struct Seen {
  std::vector<std::string> timeline;
  std::vector<std::string> lines;
};

// Runs one repair and collects its events and notifications. An event without a Result word
// carries no attribute, hence 6 arguments instead of 8. The request must be the one the block was
// filled with, as its id is compared with each notification.
Seen Serve(Block& block, PreviewWindow* window, std::size_t expectedEvents,
           const Request& request) {
  const int mark = EventMark();
  // The block is passed as both arguments, so a reply takes the place of the request, and
  // ExpectBlock looks for either in the same memory.
  RepairCoordinator::Instance().RepairMemoryImage(block.data(), block.data());
  const auto events = EventsSince(mark, expectedEvents);
  Seen seen;
  std::vector<ReceivedNotification> notifications;
  // Take also empties the window, so the next row starts with no notifications.
  if (window != nullptr) notifications = window->Take();
  // A notification left over from an earlier row would carry that row's seed and fail here.
  for (const auto& n : notifications)
    EXPECT_EQ(n.requestId, HeaderOf(request).requestId) << PreviewStateName(n.state);
  seen.timeline = Timeline(mark, events, notifications);
  for (const auto& event : events) {
    seen.lines.push_back(WithoutElapsed(event.line));
    // "", /SendInfo, Window, its text, Activity, its text[, Attribute, its text]: the type text
    // never splits an argument.
    EXPECT_EQ(event.argumentCount, ResultWord(event.line).empty() ? 6u : 8u) << event.line;
  }
  return seen;
}

// nullopt: the block must still hold the request. Otherwise the reply's image.
using ReplyCheck = std::function<void(const Bytes& replyImage)>;

void ExpectBlock(Block& block, const Request& request, const ReplyCheck& reply) {
  const MemoryImageHeader header =
      ParseMemoryImageHeader(std::span<const std::byte, 40>(block.data(), 40));
  if (!reply) {
    // Rebuilding the request and comparing every byte also catches a stray write into the filler
    // behind the image.
    Block expected;
    Fill(expected, request);
    EXPECT_EQ(std::memcmp(block.data(), expected.data(), kMemoryBlockSize), 0)
        << "the block no longer holds the request";
    return;
  }
  const MemoryImageHeader sent = HeaderOf(request);
  EXPECT_EQ(header.headerSize, 40u);
  EXPECT_EQ(header.requestId, sent.requestId);
  EXPECT_TRUE(header.repaired);
  EXPECT_EQ(header.imageKind, sent.imageKind);
  // Both bounds must hold before the length is used as a pointer offset, or a wrong reply would
  // make the test read outside the block. A failed assertion leaves this function alone, and the
  // caller goes on with its next row.
  ASSERT_GT(header.imageLength, 0);
  ASSERT_LE(header.imageLength, static_cast<std::int64_t>(kMemoryImageAreaSize));
  const auto* start = reinterpret_cast<const std::uint8_t*>(block.data() + 40);
  reply(Bytes(start, start + header.imageLength));
}

ReplyCheck Equals(Bytes expected) {
  // Captured by value, because the returned check outlives the parameter.
  return [expected](const Bytes& image) { EXPECT_EQ(image, expected); };
}

ReplyCheck DecodesAs(int width, int height) {
  return [=](const Bytes& image) {
    const auto decoded = DecodeJpeg(image);
    // Ends just this check, not the test that runs it.
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->warnings, 0);
    EXPECT_EQ(decoded->width, width);
    EXPECT_EQ(decoded->height, height);
  };
}

struct Case {
  const char* name;
  Request request;
  std::vector<std::string> timeline;
  std::vector<std::string> lines;
  ReplyCheck reply;
};

TEST(MemoryRepair, OutcomesWithLibrarySenderAndPreviewWindow) {
  if (!InOwnProgramFolder(FolderLayout())) return;
  const Bytes preview = LargePreview();
  // One byte too many, on a GIF that is repaired when its length is right, so the length alone
  // causes the failure.
  const std::int64_t beyondArea = static_cast<std::int64_t>(kMemoryImageAreaSize) + 1;
  // The order differs by outcome: here the end event comes before RepairFailed, whereas after a
  // successful repair the Repaired notification comes before the end event.
  const std::vector<std::string> failed = {"Damaged", "begin", "end failed", "RepairFailed"};
  const std::vector<Case> cases = {
      {"intact JPEG", {0, ".jpg", EncodeJpeg(64, 48)}, {"Acceptable"}, {}, nullptr},
      {"kind without analyzer, 8-character type",
       {7, "ABCDEFGH", DamagedGif()},
       failed,
       {BeginLine(), EndLine("failed", "ABCDEFGH")},
       nullptr},
      {"type text with a quote and a backslash stays in its argument",
       {7, "a\"b\\c", DamagedGif()},
       failed,
       {BeginLine(), EndLine("failed", R"(a\\\"b\\c)")},
       nullptr},
      // Escaped for JSON first: neither adds a member nor leaves the object unclosed.
      {"type text that would close its string",
       {7, "\",\"X\":\"", DamagedGif()},
       failed,
       {BeginLine(), EndLine("failed", R"(\\\",\\\"X\\\":\\\")")},
       nullptr},
      {"type text ending in a backslash",
       {7, "ab\\", DamagedGif()},
       failed,
       {BeginLine(), EndLine("failed", R"(ab\\\\)")},
       nullptr},
      {"camera RAW",
       {1, ".NEF", DamagedGif()},
       failed,
       {BeginLine(), EndLine("failed", ".NEF")},
       nullptr},
      {"damaged GIF",
       {2, ".gif", DamagedGif()},
       {"Damaged", "begin", "Repaired", "end original_size"},
       {BeginLine(), EndLine("original_size", ".gif")},
       Equals(RepairedGif())},
      {"damaged JPEG, small preview enlarged",
       {0, ".jpg", DamagedJpegWith(Thumbnail())},
       {"Damaged", "begin", "Repaired", "end 2times_enlarged"},
       {BeginLine(), EndLine("2times_enlarged", ".jpg")},
       DecodesAs(320, 240)},
      {"damaged JPEG, full-size preview",
       {0, "JPG", DamagedJpegWith(preview)},
       {"Damaged", "begin", "Repaired", "end original_size"},
       {BeginLine(), EndLine("original_size", "JPG")},
       Equals(preview)},
      {"imageLength beyond the image area",
       {2, ".gif", DamagedGif(), beyondArea},
       failed,
       {BeginLine(), EndLine("failed", ".gif")},
       nullptr},
      {"negative imageLength",
       {2, ".gif", DamagedGif(), -1},
       failed,
       {BeginLine(), EndLine("failed", ".gif")},
       nullptr},
  };
  PreviewWindow window;
  // One block serves all rows, as one window does, so each row must Fill it again before it is
  // served.
  Block block;
  std::uint8_t seed = 1;
  // A copy, because the table is const and each row needs a seed of its own.
  for (Case c : cases) {
    SCOPED_TRACE(c.name);
    c.request.idSeed = seed++;
    Fill(block, c.request);
    const Seen seen = Serve(block, &window, c.lines.size(), c.request);
    EXPECT_EQ(seen.timeline, AsObserved(c.timeline));
    EXPECT_EQ(seen.lines, c.lines);
    ExpectBlock(block, c.request, c.reply);
  }
}

TEST(MemoryRepair, WithoutAPreviewWindowOnlyTheNotificationsAreMissing) {
  if (!InOwnProgramFolder(FolderLayout())) return;
  const Request request{2, ".gif", DamagedGif()};
  Block block;
  Fill(block, request);
  // With no window there is nothing to Take, and the timeline consists of the two events; the
  // reply must reach the block all the same.
  const Seen seen = Serve(block, nullptr, 2, request);
  EXPECT_EQ(seen.timeline, AsObserved({"begin", "end original_size"}));
  ExpectBlock(block, request, Equals(RepairedGif()));
}

TEST(MemoryRepair, WithoutTheLibraryTheFailureIsNotifiedBeforeTheEndEvent) {
  if (!InOwnProgramFolder(FolderLayout().WithoutLibrary())) return;
  const Request request{0, ".jpg", DamagedJpegWith(Thumbnail())};
  PreviewWindow window;
  Block block;
  Fill(block, request);
  const Seen seen = Serve(block, &window, 2, request);
  // RepairFailed precedes the end event here, the reverse of the failed rows above: an analyzer
  // took the image and the enlargement failed afterwards.
  EXPECT_EQ(seen.timeline, AsObserved({"Damaged", "begin", "RepairFailed", "end 2times_failed"}));
  EXPECT_EQ(seen.lines, (std::vector{BeginLine(), EndLine("2times_failed", ".jpg")}));
  // The null check demands that the request is still in the block, so the small preview is not
  // handed over as a substitute.
  ExpectBlock(block, request, nullptr);
}

}  // namespace
}  // namespace kz::test
