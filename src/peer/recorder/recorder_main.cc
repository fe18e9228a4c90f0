// kzrecorder: plays the usage-report sender in tests and demonstrations by appending the
// command line it was given to Orvanta.log beside itself (format: recorder_log.h).
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "peer/recorder/recorder_log.h"
#include "platform/file.h"
#include "platform/system.h"
#include "platform/text.h"

int main(int argc, char** argv) {
  const std::string folder = kz::platform::ProgramFolderAnsi();
  if (folder.empty()) return 2;

  std::vector<std::string> args(argv, argv + argc);
  std::string record =
      "record pid=" + std::to_string(getpid()) + " argc=" + std::to_string(argc) + "\n";
  record += "line " + kz::recorder::Escape(kz::recorder::JoinArguments(args)) + "\n";
  for (const auto& arg : args) record += "arg " + kz::recorder::Escape(arg) + "\n";
  record += "end\n";

  const auto log = kz::platform::AnsiToUtf16(folder + "Orvanta.log");
  if (!log) return 3;
  // One appending write: records of concurrent senders never interleave.
  if (!kz::platform::AppendToFile(*log, std::as_bytes(std::span(record))).ok()) return 4;

  std::ifstream delay_file(folder + "Orvanta.delay_ms");
  long delay_ms = 0;
  if (delay_file >> delay_ms && delay_ms > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(delay_ms, 60000L)));
  return 0;
}
