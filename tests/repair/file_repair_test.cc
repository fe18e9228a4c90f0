// The file road end to end: the real analyzers, the enhancement library built here and the
// recording sender, each run in a program folder of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "analyzers/image_kind.h"
#include "observers.h"
#include "program_folder.h"
#include "repair/repair_coordinator.h"
#include "repair_fixtures.h"

namespace kz::test {
namespace {

namespace fs = std::filesystem;

std::u16string U16(const fs::path& path) {
  return path.u16string();
}

struct Outcome {
  std::vector<std::string> lines;  // exact command lines, elapsed seconds as N
  std::u16string result;
  std::vector<fs::path> filesAfter;  // every file in the folder afterwards
};

// Runs one repair of `path` and returns what it showed.
Outcome Repair(const fs::path& folder, const std::u16string& path, std::size_t expectedEvents) {
  // Taken before the repair, so that EventsSince returns this run's events and not those of
  // earlier cases.
  const int mark = EventMark();
  Outcome outcome;
  // Starts non-empty, so an expected u"" proves that RepairFileAtPath cleared it.
  outcome.result = u"not emptied";
  RepairCoordinator::Instance().RepairFileAtPath(path, outcome.result);
  // expectedEvents is a number to wait for, not a cap: surplus events logged by then stay in the
  // list and fail the caller's comparison.
  for (const auto& event : EventsSince(mark, expectedEvents))
    outcome.lines.push_back(WithoutElapsed(event.line));
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) outcome.filesAfter.push_back(entry.path());
  // Directory iteration has no specified order; callers sort their expected list the same way.
  std::sort(outcome.filesAfter.begin(), outcome.filesAfter.end());
  return outcome;
}

struct Case {
  const char* name;
  const char* fileName;  // created in a fresh folder with `bytes`, unless bytes is empty
  std::function<Bytes()> bytes;
  // Its size is also the number of events the run waits for; an empty list means that the repair
  // must report nothing.
  std::vector<std::string> lines;
  const char* repairedName;         // the copy expected beside the file, or null
  std::function<Bytes()> repaired;  // its expected bytes; null: checked by decoding
};

// All rows share one program folder and one coordinator, but each gets a fresh TempDir, so a copy
// left by one row cannot be counted in another.
TEST(FileRepair, OutcomesWithLibraryAndSender) {
  if (!InOwnProgramFolder(FolderLayout())) return;
  const Bytes thumbnail = Thumbnail();
  const Bytes preview = LargePreview();
  // Some lambdas capture thumbnail and preview by reference, so both must be declared before this
  // table and outlive it.
  const auto cases = std::to_array<Case>({
      {"intact JPEG", "a.jpg", [] { return EncodeJpeg(64, 48); }, {}, nullptr, nullptr},
      {"intact GIF", "a.gif", GifStill, {}, nullptr, nullptr},
      {"no analyzer for .txt", "notes.txt", DamagedGif, {}, nullptr, nullptr},
      {"camera RAW",
       "a.NEF",
       DamagedGif,
       {BeginLine(), EndLine("failed", ".NEF")},
       nullptr,
       nullptr},
      {"missing .jpg file",
       "missing.jpg",
       nullptr,
       {BeginLine(), EndLine("failed", ".jpg")},
       nullptr,
       nullptr},
      {"damaged GIF",
       "a.gif",
       DamagedGif,
       {BeginLine(), EndLine("original_size", ".gif")},
       "a_Repaired.gif",
       RepairedGif},
      {"damaged JPEG, small preview enlarged, type keeps its case",
       "IMG.JPG",
       [&] { return DamagedJpegWith(thumbnail); },
       {BeginLine(), EndLine("2times_enlarged", ".JPG")},
       "IMG_Repaired.JPG",
       nullptr},
      {"damaged JPEG, full-size preview",
       "big.jpg",
       [&] { return DamagedJpegWith(preview); },
       {BeginLine(), EndLine("original_size", ".jpg")},
       "big_Repaired.jpg",
       [&] { return preview; }},
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    const fs::path file = folder.path() / c.fileName;
    // Without bytes the path names a file that does not exist, which must still be reported as
    // begin and failed.
    if (c.bytes) WriteAll(file, c.bytes());
    const Outcome outcome = Repair(folder.path(), U16(file), c.lines.size());
    EXPECT_EQ(outcome.lines, c.lines);
    // The damaged original must survive next to the copy: for IMG.JPG the list ends up as IMG.JPG
    // and IMG_Repaired.JPG, and a stray temporary file would break the equality.
    std::vector<fs::path> expectedFiles;
    if (c.bytes) expectedFiles.push_back(file);
    if (c.repairedName == nullptr) {
      EXPECT_EQ(outcome.result, u"");
    } else {
      const fs::path copy = folder.path() / c.repairedName;
      EXPECT_EQ(outcome.result, U16(copy));
      expectedFiles.push_back(copy);
      // A missing copy is not read here; the comparison of the file lists below reports it.
      if (fs::exists(copy)) {
        const Bytes written = ReadAll(copy);
        // A full-size preview and a repaired GIF must arrive byte for byte, whereas an enlarged
        // preview is judged by its size and a decoding without warnings.
        if (c.repaired) {
          EXPECT_EQ(written, c.repaired());
        } else {
          const auto decoded = DecodeJpeg(written);
          // A failure here leaves the whole test, so later rows do not run.
          ASSERT_TRUE(decoded.has_value());
          EXPECT_EQ(decoded->warnings, 0);
          EXPECT_EQ(decoded->width, 320);
          EXPECT_EQ(decoded->height, 240);
        }
      }
    }
    std::sort(expectedFiles.begin(), expectedFiles.end());
    EXPECT_EQ(outcome.filesAfter, expectedFiles);
  }
}

TEST(FileRepair, PathsTooShortAndFilesTooLarge) {
  if (!InOwnProgramFolder(FolderLayout())) return;
  TempDir folder;
  {
    SCOPED_TRACE("3 characters: nothing reported or opened");
    // No event is expected, yet EventsSince still waits for its own marker, so the empty list is
    // seen after the log has caught up and not merely too early.
    const Outcome outcome = Repair(folder.path(), u"a.b", 0);
    EXPECT_TRUE(outcome.lines.empty());
    EXPECT_EQ(outcome.result, u"");
  }
  {
    SCOPED_TRACE("one byte above the buffer size: refused by the read");
    const fs::path file = folder.path() / "huge.gif";
    WriteAll(file, DamagedGif());
    // Growing the file keeps the damaged GIF at its start. The same bytes are repaired in the
    // table above, so only the size can cause the failure.
    fs::resize_file(file, static_cast<std::uintmax_t>(ImageBufferSize) + 1);  // sparse
    const Outcome outcome = Repair(folder.path(), U16(file), 2);
    EXPECT_EQ(outcome.lines, (std::vector{BeginLine(), EndLine("failed", ".gif")}));
    EXPECT_EQ(outcome.result, u"");
    EXPECT_EQ(outcome.filesAfter, std::vector{file});
    fs::remove(file);
  }
}

// The same kind of input ends as 2times_enlarged when the library is present. Here the attempt
// fails, and the small preview must not be saved in its original size instead: the folder keeps
// the damaged file alone.
TEST(FileRepair, WithoutTheLibraryASmallPreviewIsNotDelivered) {
  if (!InOwnProgramFolder(FolderLayout().WithoutLibrary())) return;
  TempDir folder;
  const fs::path file = folder.path() / "IMG.jpg";
  WriteAll(file, DamagedJpegWith(Thumbnail()));
  const Outcome outcome = Repair(folder.path(), U16(file), 2);
  EXPECT_EQ(outcome.lines, (std::vector{BeginLine(), EndLine("2times_failed", ".jpg")}));
  EXPECT_EQ(outcome.result, u"");
  EXPECT_EQ(outcome.filesAfter, std::vector{file});
}

TEST(FileRepair, AMissingSenderChangesNothing) {
  if (!InOwnProgramFolder(FolderLayout().WithoutRecorder())) return;
  TempDir folder;
  const fs::path file = folder.path() / "a.gif";
  WriteAll(file, DamagedGif());
  std::u16string result;
  // Called directly and not through Repair, because EventsSince would wait for a marker event that
  // no sender writes and fail after its deadline.
  RepairCoordinator::Instance().RepairFileAtPath(U16(file), result);
  EXPECT_EQ(result, U16(folder.path() / "a_Repaired.gif"));
  EXPECT_EQ(ReadAll(folder.path() / "a_Repaired.gif"), RepairedGif());
}

}  // namespace
}  // namespace kz::test
