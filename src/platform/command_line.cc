// Splitting a command line by the Windows C runtime's argv rules; the same on every backend, so
// that the POSIX child sees what a Win32 child's runtime would.
#include "platform/process.h"

namespace kz::platform {
namespace {

bool IsBlank(char16_t c) {
  return c == u' ' || c == u'\t';
}

}  // namespace

std::vector<std::u16string> SplitCommandLine(std::u16string_view line) {
  if (const auto zero = line.find(u'\0'); zero != std::u16string_view::npos)
    line = line.substr(0, zero);
  std::vector<std::u16string> args;
  std::size_t i = 0;

  // The program name must be a valid path, so only quotes are special in it.
  std::u16string program;
  bool in_quotes = false;
  for (; i < line.size(); ++i) {
    const char16_t c = line[i];
    if (c == u'"') {
      in_quotes = !in_quotes;
    } else if (!in_quotes && IsBlank(c)) {
      break;
    } else {
      program += c;
    }
  }
  args.push_back(std::move(program));

  for (;;) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i >= line.size()) break;
    std::u16string arg;
    in_quotes = false;
    while (i < line.size()) {
      std::size_t backslashes = 0;
      while (i < line.size() && line[i] == u'\\') {
        ++backslashes;
        ++i;
      }
      if (i < line.size() && line[i] == u'"') {
        arg.append(backslashes / 2, u'\\');
        if (backslashes % 2 == 1) {
          arg += u'"';
        } else if (in_quotes && i + 1 < line.size() && line[i + 1] == u'"') {
          arg += u'"';
          ++i;
        } else {
          in_quotes = !in_quotes;
        }
        ++i;
        continue;
      }
      arg.append(backslashes, u'\\');
      if (i >= line.size() || (!in_quotes && IsBlank(line[i]))) break;
      arg += line[i++];
    }
    args.push_back(std::move(arg));
  }
  return args;
}

std::optional<std::u16string> JoinCommandLine(const std::vector<std::u16string>& argv) {
  if (argv.empty()) return std::nullopt;
  for (const auto& arg : argv)
    if (arg.find(u'\0') != std::u16string::npos) return std::nullopt;
  const std::u16string& program = argv[0];
  if (program.find(u'"') != std::u16string::npos) return std::nullopt;
  // The program name knows no escapes: quoting it whole is enough.
  const bool quoteProgram =
      program.empty() || program.find_first_of(u" \t") != std::u16string::npos;
  std::u16string line = quoteProgram ? u"\"" + program + u"\"" : program;
  for (std::size_t a = 1; a < argv.size(); ++a) {
    const std::u16string& arg = argv[a];
    line += u' ';
    if (!arg.empty() && arg.find_first_of(u" \t\"") == std::u16string::npos) {
      line += arg;  // backslashes not followed by a quote are literal
      continue;
    }
    line += u'"';
    std::size_t backslashes = 0;
    for (const char16_t c : arg) {
      if (c == u'\\') {
        ++backslashes;
        continue;
      }
      // Backslashes before a quote are doubled, and the quote itself escaped.
      line.append(c == u'"' ? 2 * backslashes + 1 : backslashes, u'\\');
      backslashes = 0;
      line += c;
    }
    // The closing quote follows: backslashes before it are doubled too.
    line.append(2 * backslashes, u'\\');
    line += u'"';
  }
  return line;
}

}  // namespace kz::platform
