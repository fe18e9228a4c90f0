// The second process of the platform tests. Commands (argv[1]):
//   registry-write KEY NAME VALUE        writes VALUE (ANSI, stored as UTF-16LE) and exits 0
//   registry-read KEY NAME               prints "<type> <byte count> <hex bytes>" and exits 0
//   wait-for FILE                        waits until FILE exists, then exits 0
//   args FILE                            writes its argv to FILE, each ended by a zero byte
//   exit CODE                            exits with CODE
//   sleep MS                             sleeps MS milliseconds, then exits 0
//   append FILE TAG COUNT                appends COUNT lines "TAG <i> <padding>" to FILE, one
//                                        append each, and exits 0
//   and those of this system alone (sys_helper_posix.cc).
// With "--done FILE" before the command, the exit code and the output go into FILE instead
// (written whole, then renamed into place), for a caller that has no pipe to read.
#include "sys_helper.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/file.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace kz::test {

std::u16string HelperWide(const char* text) {
  return kz::platform::AnsiToUtf16(text).value();
}

int HelperWrite(platform::RegistryKey& key, const char* name, const char* value) {
  const std::u16string data = HelperWide(value);
  const auto bytes = std::as_bytes(std::span(data.data(), data.size()));
  return key.SetString(HelperWide(name), bytes).ok() ? 0 : 1;
}

bool WriteWhole(const std::string& path, const std::string& text) {
  const std::string part = path + ".part";
  {
    std::ofstream out(part, std::ios::binary);
    out << text;
    if (!out) return false;
  }
  return std::rename(part.c_str(), path.c_str()) == 0;
}

}  // namespace kz::test

namespace {

using kz::platform::RegistryKey;
using namespace kz::test;

int Run(int argc, char** argv, std::string& out) {
  if (argc < 2) return 64;
  const std::string command = argv[1];
  if (command == "registry-write" && argc == 5) {
    auto key = RegistryKey::Create(HelperWide(argv[2]));
    return key.ok() ? HelperWrite(*key, argv[3], argv[4]) : 2;
  }
  if (command == "registry-read" && argc == 4) {
    auto key = RegistryKey::Open(HelperWide(argv[2]));
    if (!key.ok()) return 2;
    auto value = key->Query(HelperWide(argv[3]));
    if (!value.ok()) return 3;
    out += std::to_string(value->type) + " " + std::to_string(value->data.size()) + " ";
    char two[3];
    for (std::byte b : value->data) {
      std::snprintf(two, sizeof two, "%02x", static_cast<unsigned>(b));
      out += two;
    }
    out += "\n";
    return 0;
  }
  if (command == "wait-for" && argc == 3) {
    while (!std::filesystem::exists(argv[2]))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return 0;
  }
  if (command == "args" && argc >= 3) {
    std::string text;
    for (int i = 0; i < argc; ++i) text += std::string(argv[i]) + '\0';
    return WriteWhole(argv[2], text) ? 0 : 2;
  }
  if (command == "exit" && argc == 3) return std::atoi(argv[2]);
  if (command == "sleep" && argc == 3) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[2])));
    return 0;
  }
  if (command == "append" && argc == 5) {
    const std::u16string file = HelperWide(argv[2]);
    const int count = std::atoi(argv[4]);
    for (int i = 0; i < count; ++i) {
      // Long lines, so that appends racing for one end of the file would overlap.
      const std::string line =
          std::string(argv[3]) + " " + std::to_string(i) + " " + std::string(4000, 'x') + "\n";
      if (!kz::platform::AppendToFile(file, std::as_bytes(std::span(line))).ok()) return 2;
    }
    return 0;
  }
  return RunSystemCommand(argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "--done") {
    const std::string done = argv[2];
    argv[2] = argv[0];
    std::string out;
    const int code = Run(argc - 2, argv + 2, out);
    return WriteWhole(done, std::to_string(code) + "\n" + out) ? code : 70;
  }
  std::string out;
  const int code = Run(argc, argv, out);
  std::fputs(out.c_str(), stdout);
  return code;
}
