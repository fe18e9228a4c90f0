/*
 * Turns a sender's command line into log text and reads it back. JoinArguments rebuilds the line
 * and Escape keeps a text on one line of the log; ReadLog collects the records and undoes the
 * escapes with Unescape. WaitForRecords polls ReadLog while senders may still be writing, and
 * InStartOrder sorts the result by pid.
 */
#include "peer/recorder/recorder_log.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace kz::recorder {
namespace {

// Undoes Escape. A backslash at the very end stands for itself, and an unknown escape yields its
// second character, which is also how a doubled backslash becomes one.
std::string Unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out += text[i];
      continue;
    }
    const char c = text[++i];
    switch (c) {
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'x':
        // Here i is at the x, so both digits must still follow; in a cut-off escape the backslash
        // and x are dropped.
        if (i + 2 < text.size()) {
          const std::string hex(text.substr(i + 1, 2));
          out += static_cast<char>(std::strtol(hex.c_str(), nullptr, 16));
          i += 2;
        }
        break;
      default:
        out += c;
    }
  }
  return out;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// Backslashes are held back until the next character shows their meaning. Before a quote, n of
// them become 2n+1, so one backslash and a quote come out as three backslashes and a quote. Before
// the closing quote they are doubled, and elsewhere they stay as they are.
std::string Quote(std::string_view arg) {
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      out.append(2 * backslashes + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, '\\');
  return out + "\"";
}

int PidLimit() {
  std::ifstream in("/proc/sys/kernel/pid_max");
  int limit = 0;
  in >> limit;
  // A file that is missing or unreadable leaves 0 here; the fallback keeps the limit positive, as
  // InStartOrder divides by it.
  return limit > 0 ? limit : 4194304;
}

}  // namespace

std::string Escape(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and be taken for control
    // bytes.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

std::string JoinArguments(const std::vector<std::string>& argv) {
  std::string line;
  if (!argv.empty()) {
    const std::string& program = argv[0];
    const bool blank = std::any_of(program.begin(), program.end(), IsBlank);
    line = blank ? "\"" + program + "\"" : program;
  }
  for (std::size_t i = 1; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    const std::string& before = argv[i - 1];
    // Starting at 2 keeps a program that is itself called "Window" from counting as a field name.
    const bool field_value =
        i >= 2 && (before == "Window" || before == "Activity" || before == "Attribute");
    const bool needs_quotes = arg.empty() || arg.find_first_of(" \t\"") != std::string::npos;
    line += ' ';
    line += field_value || needs_quotes ? Quote(arg) : arg;
  }
  return line;
}

std::vector<Record> ReadLog(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<Record> records;
  std::string text;
  Record current;
  bool open = false;
  while (std::getline(in, text)) {
    if (text.starts_with("record ")) {
      // Starting afresh drops a record that never reached its "end", so a half-written one is not
      // returned.
      current = Record{};
      open = true;
      std::sscanf(text.c_str(), "record pid=%d", &current.pid);
    } else if (open && text.starts_with("line ")) {
      current.line = Unescape(std::string_view(text).substr(5));
    } else if (open && (text == "arg" || text.starts_with("arg "))) {
      current.argv.push_back(text.size() > 4 ? Unescape(std::string_view(text).substr(4)) : "");
    } else if (open && text == "end") {
      records.push_back(std::move(current));
      open = false;
    }
  }
  return records;
}

std::vector<Record> WaitForRecords(const std::string& path, std::size_t count,
                                   std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto records = ReadLog(path);
    // The log is read at least once, even with a zero timeout, and at the deadline the caller may
    // get fewer than `count` records.
    if (records.size() >= count || std::chrono::steady_clock::now() >= deadline) return records;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::vector<Record> InStartOrder(std::vector<Record> records) {
  if (records.empty()) return records;
  const long limit = PidLimit();
  const long first = records.front().pid;
  auto distance = [&](const Record& r) {
    // With a limit of 32768 and a first pid of 32760, pid 5 is at distance 13 and sorts after it.
    // Pid 32758 gives 32766, over half the limit, so it becomes -2 and sorts before. The order
    // holds while all pids lie within half the limit of the first.
    long d = ((r.pid - first) % limit + limit) % limit;
    return d > limit / 2 ? d - limit : d;
  };
  std::stable_sort(records.begin(), records.end(),
                   [&](const Record& a, const Record& b) { return distance(a) < distance(b); });
  return records;
}

}  // namespace kz::recorder
