/*
 * Runs a test copy through the shell, with its marker and window directory set for that one
 * command, and gives this process a window directory of its own.
 */
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fixtures.h"
#include "program_folder.h"

namespace kz::test {

namespace {

namespace fs = std::filesystem;

// A single quote cannot stand inside single quotes, so each one closes the quoting, adds an
// escaped quote and reopens it: it's becomes 'it'\''s'.
std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

void MakeObjectDirectory(const fs::path& path) {
  fs::create_directories(path);
  // Replacing the permissions leaves access to the owner alone, whatever the umask gave the new
  // directory.
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace);
}

}  // namespace

int RunCopy(const fs::path& program, const std::string& argument, const fs::path& folder,
            const fs::path& windows, std::string& output) {
  MakeObjectDirectory(windows);
  const std::string command = std::string(kProgramFolderMarker) + "=" + Quoted(folder.string()) +
                              " XDG_RUNTIME_DIR=" + Quoted(windows.string()) + " " +
                              Quoted(program.string()) + " " + Quoted(argument) + " 2>&1";
  int status = -1;
  const Bytes bytes = RunCommand(command, &status);
  output.assign(bytes.begin(), bytes.end());
  return status;
}

void UseOwnWindowNamespace(const fs::path& root) {
  MakeObjectDirectory(root / "run");
  setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
}

}  // namespace kz::test
