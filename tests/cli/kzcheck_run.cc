/*
 * Starts kzcheck as a child process while standard output points at a file in the caller's folder,
 * then returns the exit status and the file's text. The text can then be filtered of its lines
 * beginning with "offset:".
 */
#include "kzcheck_run.h"

#include <gtest/gtest.h>

#include "platform/process.h"
#include "platform/system.h"
#include "platform/text.h"
#include "stdout_to_file.h"

namespace kz::test {

Outcome Kzcheck(const TempDir& dir, const std::vector<std::string>& args) {
  const std::string program = std::string(KZ_PROGRAM_DIR) + "/kzcheck" +
                              *platform::Utf16ToUtf8(platform::ExecutableSuffix());
  std::vector<std::u16string> argv = {*platform::AnsiToUtf16(program)};
  for (const std::string& arg : args) argv.push_back(*platform::AnsiToUtf16(arg));
  const auto output = dir.path() / "kzcheck.out";
  int status = -1;
  {
    // The inner scope puts standard output back before the file is read.
    StdoutToFile redirect(output);
    EXPECT_TRUE(redirect.ok()) << output;
    auto ran = platform::RunAndWait(argv);
    EXPECT_TRUE(ran.ok()) << ran.status().context();
    if (ran.ok()) status = *ran;
  }
  std::string out;
  for (const auto byte : ReadAll(output)) out += static_cast<char>(byte);
  // Erasing the "\r" leaves at on the "\n", where the next search resumes.
  for (std::size_t at = out.find("\r\n"); at != std::string::npos; at = out.find("\r\n", at))
    out.erase(at, 1);
  return {status, out};
}

std::string WithoutBlockLines(const std::string& text) {
  std::string results;
  for (std::size_t at = 0; at < text.size();) {
    // One past the newline, so a kept line brings its line end along.
    const std::size_t end = text.find('\n', at) + 1;
    const std::string line = text.substr(at, end - at);
    if (line.rfind("offset:", 0) != 0) results += line;
    at = end;
  }
  return results;
}

}  // namespace kz::test
