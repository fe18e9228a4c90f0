// kzrecorder: plays the usage-report sender in tests and demonstrations by appending the
// command line it was given to Orvanta.log beside itself (format: recorder_log.h).
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "peer/recorder/recorder_log.h"
#include "platform/system.h"

int main(int argc, char** argv) {
  const std::string folder = kz::platform::ProgramFolderAnsi();
  if (folder.empty()) return 2;

  std::vector<std::string> args(argv, argv + argc);
  std::string record =
      "record pid=" + std::to_string(getpid()) + " argc=" + std::to_string(argc) + "\n";
  record += "line " + kz::recorder::Escape(kz::recorder::JoinArguments(args)) + "\n";
  for (const auto& arg : args) record += "arg " + kz::recorder::Escape(arg) + "\n";
  record += "end\n";

  const std::string log = folder + "Orvanta.log";
  const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return 3;
  // One write on an O_APPEND file: records of concurrent senders never interleave.
  const ssize_t written = write(fd, record.data(), record.size());
  close(fd);
  if (written != static_cast<ssize_t>(record.size())) return 4;

  std::ifstream delay_file(folder + "Orvanta.delay_ms");
  long delay_ms = 0;
  if (delay_file >> delay_ms && delay_ms > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(delay_ms, 60000L)));
  return 0;
}
