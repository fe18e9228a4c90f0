// The second process of the platform tests. Commands (argv[1]):
//   registry-write KEY NAME VALUE        writes VALUE (UTF-8, stored as UTF-16LE) and exits 0
//   registry-read KEY NAME               prints "<type> <byte count> <hex bytes>" and exits 0
//   registry-write-then-hang KEY N1 V1 N2 V2
//                                        writes N1, prints "ready", then waits to be killed
//                                        before it would write N2
//   rename-and-wait NAME                 renames itself (prctl), prints "ready", waits for EOF on
//                                        stdin
//   wait                                 prints "ready", waits for EOF on stdin
//   args FILE                            writes its argv to FILE, one escaped per line
//   fds FILE                             writes its open descriptor numbers to FILE
//   exit CODE                            exits with CODE
//   sleep MS                             sleeps MS milliseconds, then exits 0
#include <dirent.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/registry.h"
#include "platform/text.h"

namespace {

using kz::platform::RegistryKey;

std::u16string Wide(const char* text) {
  return kz::platform::Utf8ToUtf16(text).value();
}

int Write(RegistryKey& key, const char* name, const char* value) {
  const std::u16string data = Wide(value);
  const auto bytes = std::as_bytes(std::span(data.data(), data.size()));
  return key.SetString(Wide(name), bytes).ok() ? 0 : 1;
}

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

int main(int argc, char** argv) {
  if (argc < 2) return 64;
  const std::string command = argv[1];
  if (command == "registry-write" && argc == 5) {
    auto key = RegistryKey::Create(Wide(argv[2]));
    return key.ok() ? Write(*key, argv[3], argv[4]) : 2;
  }
  if (command == "registry-read" && argc == 4) {
    auto key = RegistryKey::Open(Wide(argv[2]));
    if (!key.ok()) return 2;
    auto value = key->Query(Wide(argv[3]));
    if (!value.ok()) return 3;
    std::printf("%u %zu ", value->type, value->data.size());
    for (std::byte b : value->data) std::printf("%02x", static_cast<unsigned>(b));
    std::printf("\n");
    return 0;
  }
  if (command == "registry-write-then-hang" && argc == 7) {
    auto key = RegistryKey::Create(Wide(argv[2]));
    if (!key.ok() || Write(*key, argv[3], argv[4]) != 0) return 2;
    Ready();
    pause();  // killed here, between the two writes
    return Write(*key, argv[5], argv[6]);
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
  if (command == "args" && argc >= 3) {
    const std::string part = std::string(argv[2]) + ".part";
    {
      std::ofstream out(part, std::ios::binary);
      for (int i = 0; i < argc; ++i) out << argv[i] << '\0';
      if (!out) return 2;
    }
    return std::rename(part.c_str(), argv[2]) == 0 ? 0 : 2;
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
    const std::string part = std::string(argv[2]) + ".part";
    {
      std::ofstream out(part);
      out << fds;
      if (!out) return 2;
    }
    return std::rename(part.c_str(), argv[2]) == 0 ? 0 : 2;
  }
  if (command == "exit" && argc == 3) return std::atoi(argv[2]);
  if (command == "sleep" && argc == 3) {
    usleep(static_cast<useconds_t>(std::atoi(argv[2])) * 1000);
    return 0;
  }
  return 64;
}
