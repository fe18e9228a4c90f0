// The helper's POSIX-only commands:
//   registry-write-then-hang KEY N1 V1 N2 V2
//                                        writes N1, prints "ready", then waits to be killed
//                                        before it would write N2
//   rename-and-wait NAME                 renames itself (prctl), prints "ready", waits for EOF on
//                                        stdin
//   wait                                 prints "ready", waits for EOF on stdin
//   fds FILE                             writes its open descriptor numbers to FILE
//   signals FILE                         writes its blocked and ignored signal sets to FILE
#include <dirent.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "sys_helper.h"

namespace kz::test {
namespace {

void Ready() {
  std::fputs("ready\n", stdout);
  std::fflush(stdout);
}

void WaitForEof() {
  char c;
  while (read(0, &c, 1) > 0) {
  }
}

}  // namespace

int RunSystemCommand(int argc, char** argv) {
  const std::string command = argv[1];
  if (command == "registry-write-then-hang" && argc == 7) {
    auto key = platform::RegistryKey::Create(HelperWide(argv[2]));
    if (!key.ok() || HelperWrite(*key, argv[3], argv[4]) != 0) return 2;
    Ready();
    pause();  // killed here, between the two writes
    return HelperWrite(*key, argv[5], argv[6]);
  }
  if (command == "rename-and-wait" && argc == 3) {
    if (prctl(PR_SET_NAME, argv[2], 0, 0, 0) != 0) return 2;
    Ready();
    WaitForEof();
    return 0;
  }
  if (command == "wait") {
    Ready();
    WaitForEof();
    return 0;
  }
  if (command == "fds" && argc == 3) {
    // Listed before anything else is opened, so that only inherited descriptors show.
    std::string fds;
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return 2;
    const int own = dirfd(dir);
    while (const dirent* e = readdir(dir))
      if (e->d_name[0] != '.' && std::atoi(e->d_name) != own) fds += std::string(e->d_name) + "\n";
    closedir(dir);
    return WriteWhole(argv[2], fds) ? 0 : 2;
  }
  if (command == "signals" && argc == 3) {
    std::ifstream status("/proc/self/status");
    std::string line, sets;
    while (std::getline(status, line))
      if (line.starts_with("SigBlk:") || line.starts_with("SigIgn:")) sets += line + "\n";
    return WriteWhole(argv[2], sets) ? 0 : 2;
  }
  return 64;
}

}  // namespace kz::test
