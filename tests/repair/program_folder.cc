#include "program_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "fixtures.h"
#include "platform/system.h"
#include "platform/text.h"

namespace kz::test {

namespace {

namespace fs = std::filesystem;

std::string CurrentTestName() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string(info->test_suite_name()) + "." + info->name();
}

// All copies of one run live in one folder, removed when the parent exits.
const fs::path& FolderRoot() {
  static const TempDir root;
  return root.path();
}

}  // namespace

fs::path ProgramFolder() {
  return fs::path(platform::ProgramFolderAnsi());
}

std::string SenderLogPath() {
  return (ProgramFolder() / "nimbral" / "Orvanta.log").string();
}

bool InOwnProgramFolder(const FolderLayout& layout) {
  if (const char* marker = std::getenv(kProgramFolderMarker)) {
    // The copy: make sure it really is where the parent put it.
    EXPECT_EQ(platform::ProgramFolderAnsi(),
              std::string(marker) + static_cast<char>(platform::PathSeparator()));
    return true;
  }

  static int serial = 0;
  fs::path folder = FolderRoot() / ("p" + std::to_string(++serial));
  if (layout.folderLength > folder.string().size() + 1)
    folder += std::string(layout.folderLength - folder.string().size(), 'x');
  fs::create_directories(folder);

  const fs::path self = fs::path(platform::ProgramFolder() + platform::ProgramFileName());
  const fs::path built = KZ_PROGRAM_DIR;
  // A short name, so that a folder near the 260-character limit can still hold a program that
  // Windows will start.
  const fs::path copy = folder / (u"t" + std::u16string(platform::ExecutableSuffix()));
  fs::copy_file(self, copy);
  if (layout.library) fs::copy_file(built / "KZImageEnhance.dll", folder / "KZImageEnhance.dll");
  if (layout.recorder) {
    fs::create_directories(folder / "nimbral");
    fs::copy_file(built / (u"kzrecorder" + std::u16string(platform::ExecutableSuffix())),
                  folder / "nimbral" / "Orvanta.exe");
  }
  if (layout.settings) std::ofstream(folder / "Config.dat") << *layout.settings;

  std::string text;
  const int status =
      RunCopy(copy, "--gtest_filter=" + CurrentTestName(), folder, folder / "run", text);
  if (status == 0 && text.find("[  SKIPPED ] 1 test") != std::string::npos) {
    [&] { GTEST_SKIP() << text; }();
    return false;
  }
  // A filter that matched nothing would pass too; the copy must have run exactly this test.
  EXPECT_NE(text.find("[  PASSED  ] 1 test."), std::string::npos) << text;
  EXPECT_EQ(status, 0) << text;
  return false;
}

}  // namespace kz::test
