// The file road's failures that only POSIX can bring about on purpose.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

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

// A copy that cannot be written whole is taken back and not reported: the file-size limit makes
// the write fail even for a privileged user, whom a read-only folder would not stop.
TEST(FileRepair, CopyWrittenShortLeavesNoFileAndNoResult) {
  if (!InOwnProgramFolder(FolderLayout())) return;
  TempDir folder;
  const Bytes preview = LargePreview();
  ASSERT_GT(preview.size(), 16u * 1024);
  const fs::path file = folder.path() / "big.jpg";
  WriteAll(file, DamagedJpegWith(preview));

  std::signal(SIGXFSZ, SIG_IGN);
  rlimit original{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &original), 0);
  rlimit limited = original;
  limited.rlim_cur = 16 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const int mark = EventMark();
  std::u16string result = u"not emptied";
  RepairCoordinator::Instance().RepairFileAtPath(U16(file), result);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &original), 0);

  std::vector<std::string> lines;
  for (const auto& event : EventsSince(mark, 2)) lines.push_back(WithoutElapsed(event.line));
  EXPECT_EQ(lines, (std::vector{BeginLine(), EndLine("original_size", ".jpg")}));
  EXPECT_EQ(result, u"");
  EXPECT_FALSE(fs::exists(folder.path() / "big_Repaired.jpg"));
}

// Windows does not reach such folders by their plain path.
TEST(FileRepair, AFolderPartTooLongFormsNoName) {
  if (!InOwnProgramFolder(FolderLayout())) return;
  TempDir folder;
  fs::path deep = folder.path();
  while (deep.string().size() < 1030) deep /= std::string(200, 'd');
  fs::create_directories(deep);
  const fs::path file = deep / "a.gif";
  WriteAll(file, DamagedGif());
  const int mark = EventMark();
  std::u16string result = u"not emptied";
  RepairCoordinator::Instance().RepairFileAtPath(U16(file), result);
  std::vector<std::string> lines;
  for (const auto& event : EventsSince(mark, 2)) lines.push_back(WithoutElapsed(event.line));
  EXPECT_EQ(lines, (std::vector{BeginLine(), EndLine("original_size", ".gif")}));
  EXPECT_EQ(result, u"");
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder.path()))
    if (entry.is_regular_file()) files.push_back(entry.path());
  EXPECT_EQ(files, std::vector{file});
}

}  // namespace
}  // namespace kz::test
