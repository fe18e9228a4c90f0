// The log that the recording sender (kzrecorder) keeps, and its reader for tests.
//
// kzrecorder, placed as nimbral/Orvanta.exe in a test program folder, appends one record per
// start to "Orvanta.log" beside itself, with one write() on a file opened O_APPEND, so that
// records of senders running at the same time never interleave. A record is:
//
//   record pid=<pid> argc=<n>
//   line <the command line, re-joined from the arguments>
//   arg <argv[0]>
//   ...                          (n lines "arg")
//   end
//
// Texts are escaped so that each stays on its line: backslash as "\\", newline "\n", carriage
// return "\r", tab "\t", other control bytes "\xHH"; all other bytes as they are (UTF-8).
//
// The re-joined line reproduces the sender's command-line grammar exactly: argv[0] as it was
// (quoted when it holds a blank), then each argument after one space; the argument after a field
// name ("Window", "Activity", "Attribute") is always quoted, any other one only when it is empty
// or holds a blank or a quote. Inside quotes a quote is written as \" and backslashes before a
// quote or before the closing quote are doubled, the inverse of the C runtime's rules. So a line
// built from texts whose own quotes are written \" comes back byte for byte; a line that the
// runtime would read otherwise (a text ending in a backslash, say) comes back as the runtime
// read it, which is what a test should see.
//
// A file "Orvanta.delay_ms" beside the recorder, holding a number of milliseconds (at most
// 60000), makes it stay alive that long after writing its record, to play a sender that is
// still running.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace kz::recorder {

struct Record {
  int pid = 0;
  std::string line;
  std::vector<std::string> argv;
};

std::string Escape(std::string_view text);
// The line re-joined from argv by the rules above.
std::string JoinArguments(const std::vector<std::string>& argv);

// Every complete record in the log; a missing file has none.
std::vector<Record> ReadLog(const std::string& path);
// Reads the log until it holds at least `count` records or the timeout has passed.
std::vector<Record> WaitForRecords(const std::string& path, std::size_t count,
                                   std::chrono::milliseconds timeout);
// The records in the order in which their senders were started: by pid, counted from the
// first record's pid modulo the system's pid limit, so that a wrap of the pid counter between
// two starts keeps their order. The log's own order is the order of the writes, which two
// senders started in quick succession may reverse.
std::vector<Record> InStartOrder(std::vector<Record> records);

}  // namespace kz::recorder
