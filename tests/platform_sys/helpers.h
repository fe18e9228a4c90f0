// Test helpers that work on every backend: a private temporary folder, polling, and running the
// helper program through StartProcess with its result handed back in a file.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "platform/text.h"

namespace kz::test {

inline std::string HelperPath() {
  return (std::filesystem::path(KZ_PROGRAM_DIR) / ("kz_sys_helper" KZ_EXE_SUFFIX)).string();
}

// A name no other run of the tests uses at the same time.
inline std::string UniqueName(const std::string& tag) {
  static std::mt19937_64 random{
      std::random_device{}() ^
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())};
  return "kz_" + tag + "_" + std::to_string(random());
}

// True when `folder` (with its trailing separator) is the build's program folder: a file made
// there under a fresh name is seen through it. Paths of the build are POSIX paths, which a
// Windows program reaches through a drive of Wine's, so the texts themselves differ.
inline bool IsProgramFolder(const std::u16string& folder) {
  const std::string name = UniqueName("marker");
  const auto marker = std::filesystem::path(KZ_PROGRAM_DIR) / name;
  std::ofstream{marker};
  const bool seen =
      std::filesystem::exists(std::filesystem::path(folder + platform::AnsiToUtf16(name).value()));
  std::filesystem::remove(marker);
  return seen;
}

// A private temporary folder, removed at the end of the test.
class TempDir {
 public:
  explicit TempDir(const std::string& tag) {
    do path_ = std::filesystem::temp_directory_path() / UniqueName(tag);
    while (!std::filesystem::create_directory(path_));
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Polls a condition until it holds or the timeout passes.
template <class Condition>
bool Eventually(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// An argument quoted so that the C runtime's split gives it back unchanged.
inline std::string Quote(const std::string& arg) {
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, '\\');
  return out + "\"";
}

inline std::u16string CommandLine(const std::string& program,
                                  const std::vector<std::string>& args) {
  std::string line = Quote(program);
  for (const auto& a : args) line += " " + Quote(a);
  return platform::AnsiToUtf16(line).value();
}

// Runs the helper to its end through StartProcess; its exit code (-1 when it did not start or
// did not finish in time) and its output.
inline std::pair<int, std::string> RunHelper(std::vector<std::string> args,
                                             const std::string& program = HelperPath()) {
  TempDir dir("run");
  const auto done = dir.path() / "done";
  args.insert(args.begin(), {"--done", done.string()});
  if (platform::StartProcess(platform::AnsiToUtf16(program).value(), CommandLine(program, args)) ==
      -1)
    return {-1, {}};
  // The helper renames its finished file into place. On Windows its handle may stay open for a
  // moment after the name appears, and opening the file then fails (a sharing violation), which
  // reads as an empty file: wait until it opens.
  std::string text;
  const bool finished = Eventually(
      [&] {
        std::ifstream in(done, std::ios::binary);
        if (!in.is_open()) return false;
        text.assign(std::istreambuf_iterator<char>(in), {});
        return true;
      },
      std::chrono::seconds(30));
  if (!finished) return {-1, {}};
  std::istringstream result(text);
  int code = -1;
  result >> code;
  result.ignore(1);
  return {code, std::string(std::istreambuf_iterator<char>(result), {})};
}

}  // namespace kz::test
