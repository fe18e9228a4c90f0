// Running a test inside a program folder of its own. The service finds its enhancement library,
// settings file and usage sender beside its executable, so a test that needs a particular
// folder copies this test executable into a fresh folder laid out as it asks, and re-runs
// itself there with a filter naming only the current test. The parent's test passes when that
// run passes; the copy recognises itself by KZ_TEST_PROGRAM_FOLDER and runs the body. On POSIX
// each copy also gets its own XDG_RUNTIME_DIR, so its windows are found only by itself; on
// Windows the session is shared, and the tests take turns instead (a lock of ctest's).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kz::test {

struct FolderLayout {
  bool library = true;                  // KZImageEnhance.dll from the build's program folder
  bool recorder = true;                 // the recording sender as nimbral/Orvanta.exe
  std::optional<std::string> settings;  // contents of Config.dat, when one is wanted
  // Padding added to the folder's name, to make its path this many bytes long (0: as it comes).
  std::size_t folderLength = 0;

  FolderLayout& WithoutLibrary() {
    library = false;
    return *this;
  }
  FolderLayout& WithoutRecorder() {
    recorder = false;
    return *this;
  }
  FolderLayout& WithSettings(std::string contents) {
    settings = std::move(contents);
    return *this;
  }
  FolderLayout& WithFolderLength(std::size_t length) {
    folderLength = length;
    return *this;
  }
};

// In the parent: lays out the folder, runs the current test in it, reports that run's outcome as
// a failure of this test when it fails, and returns false (the caller returns). In the copy:
// returns true, and the caller goes on with the body.
bool InOwnProgramFolder(const FolderLayout& layout);

// The program folder of this process, with its trailing separator.
std::filesystem::path ProgramFolder();
// The recording sender's log in this program folder.
std::string SenderLogPath();

// The variable by which a copy knows itself; it holds the copy's folder.
inline constexpr char kProgramFolderMarker[] = "KZ_TEST_PROGRAM_FOLDER";

// The system's part: runs `program` with the one `argument`, KZ_TEST_PROGRAM_FOLDER set to `folder`
// and, on POSIX, XDG_RUNTIME_DIR to `windows`; its standard output and error go to `output`.
// Returns its exit status, -1 when it could not be run.
int RunCopy(const std::filesystem::path& program, const std::string& argument,
            const std::filesystem::path& folder, const std::filesystem::path& windows,
            std::string& output);

// Windows opened from now on by this process are found only by it and its children, where the
// system can tell (POSIX: a fresh object directory under `root`); on Windows nothing changes.
void UseOwnWindowNamespace(const std::filesystem::path& root);

}  // namespace kz::test
