// What the end-to-end tests of the service share: an isolated object directory and registry,
// child processes (the service, the peer tool, a stand-in named like the controlling
// application), the published registry values, and damaged pictures made on the spot.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kz::host::testing {

using std::chrono::milliseconds;

// A temporary root holding the object directory (XDG_RUNTIME_DIR), the registry store
// (XDG_DATA_HOME) and a work folder for pictures; children inherit the variables.
class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;
  const std::filesystem::path& root() const { return root_; }
  const std::filesystem::path& work() const { return work_; }

 private:
  std::filesystem::path root_;
  std::filesystem::path work_;
};

// A child started without a shell; standard output optionally captured into a file. The
// arguments are texts of the system's ANSI code page.
class Child {
 public:
  Child() = default;
  Child(const std::vector<std::string>& argv, const std::filesystem::path& stdoutFile = {});
  ~Child();
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;

  bool started() const { return id_ > 0; }
  // The pid on POSIX, the process handle on Win32.
  std::intptr_t id() const { return id_; }
  // The exit code (128 + signal when killed), or nullopt when it still runs after `timeout`.
  std::optional<int> WaitFor(milliseconds timeout);
  void Kill();

 private:
  // The pid on POSIX, the process handle on Win32; 0 when there is no child to wait for.
  std::intptr_t id_ = 0;
};

// A process whose executable file name is `name` (a link to or copy of a program that sleeps),
// until it is killed.
Child StartNamedProcess(const Sandbox& sandbox, const std::string& name);

// The program folder of the build, and a test program folder: a copy of KZImgRepair beside
// `enhanceLibrary` installed as KZImageEnhance.dll.
std::filesystem::path ProgramFolder();
// The peer tool's file name in the program folder.
std::string PeerProgram();
std::filesystem::path MakeProgramFolder(const Sandbox& sandbox,
                                        const std::filesystem::path& enhanceLibrary);

Child StartService(const std::filesystem::path& programFolder);
// True once a window titled KZImgRepair_Wndname answers.
bool WaitForServiceWindow(milliseconds timeout);

struct PeerRun {
  int exitCode = -1;
  std::string output;
};
PeerRun RunPeer(const Sandbox& sandbox, const std::vector<std::string>& args,
                milliseconds timeout = milliseconds(60'000));

// A published value's exact bytes; nullopt when the key or the value is missing.
std::optional<std::vector<std::byte>> PublishedBytes(const std::u16string& valueName);
std::optional<std::u16string> PublishedText(const std::u16string& valueName);

// Sends a copy-data message to the service window; the procedure's result, or nullopt.
std::optional<std::intptr_t> SendToService(std::uintptr_t tag, const std::vector<std::byte>& bytes);
std::vector<std::byte> PathPayload(const std::u16string& path);
std::u16string ToU16(const std::filesystem::path& path);
// A text as a program receives it in its arguments: the system's ANSI code page (UTF-8 on
// POSIX); empty when the code page cannot hold it.
std::string AnsiArgument(const std::u16string& text);

// A two-frame GIF whose second frame is overwritten at its first byte, and what its repair must
// give: the bytes up to the end of the first frame and the trailer.
struct DamagedGif {
  std::vector<std::byte> damaged;
  std::vector<std::byte> repaired;
};
DamagedGif MakeDamagedGif();

// A camera-style JPEG: the main picture with an Exif thumbnail, cut short in the main picture's
// scan data.
struct DamagedJpeg {
  std::vector<std::byte> damaged;
  std::vector<std::byte> thumbnail;
  int thumbnailWidth = 0;
  int thumbnailHeight = 0;
};
DamagedJpeg MakeDamagedJpeg();

// Width and height of a JPEG that decodes without a single warning; nullopt otherwise.
std::optional<std::pair<int, int>> CleanJpegSize(const std::vector<std::byte>& bytes);

void WriteBytes(const std::filesystem::path& path, const std::vector<std::byte>& bytes);
std::vector<std::byte> ReadBytes(const std::filesystem::path& path);
bool WaitForFile(const std::filesystem::path& path, milliseconds timeout);

// True when a process named QXUI.exe runs that is none of ours: the watchdog tests then cannot
// tell what keeps the service alive.
bool ForeignControllingProcessRuns();

// A published value as the system's own registry reader shows it (Windows' reg query), or
// nullopt when the reader does not show it. Windows only.
std::optional<std::string> SystemReaderValue(const std::u16string& valueName);

}  // namespace kz::host::testing
