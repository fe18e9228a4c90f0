#include "program_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "fixtures.h"
#include "platform/system.h"

namespace kz::test {

namespace {

namespace fs = std::filesystem;
constexpr char kMarker[] = "KZ_TEST_PROGRAM_FOLDER";

std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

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
  if (const char* marker = std::getenv(kMarker)) {
    // The copy: make sure it really is where the parent put it.
    EXPECT_EQ(platform::ProgramFolderAnsi(), std::string(marker) + "/");
    return true;
  }

  static int serial = 0;
  fs::path folder = FolderRoot() / ("p" + std::to_string(++serial));
  if (layout.folderLength > folder.string().size() + 1)
    folder += std::string(layout.folderLength - folder.string().size(), 'x');
  fs::create_directories(folder / "run");
  fs::permissions(folder / "run", fs::perms::owner_all, fs::perm_options::replace);

  const fs::path self = fs::read_symlink("/proc/self/exe");
  const fs::path built = KZ_PROGRAM_DIR;
  const fs::path copy = folder / self.filename();
  fs::copy_file(self, copy);
  if (layout.library) fs::copy_file(built / "KZImageEnhance.dll", folder / "KZImageEnhance.dll");
  if (layout.recorder) {
    fs::create_directories(folder / "nimbral");
    fs::copy_file(built / "kzrecorder", folder / "nimbral" / "Orvanta.exe");
  }
  if (layout.settings) std::ofstream(folder / "Config.dat") << *layout.settings;

  const std::string command = std::string(kMarker) + "=" + Quoted(folder.string()) +
                              " XDG_RUNTIME_DIR=" + Quoted((folder / "run").string()) + " " +
                              Quoted(copy.string()) +
                              " --gtest_filter=" + Quoted(CurrentTestName()) + " 2>&1";
  int status = -1;
  const Bytes output = RunCommand(command, &status);
  const std::string text(output.begin(), output.end());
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
