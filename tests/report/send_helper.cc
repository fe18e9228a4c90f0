// Sends usage events from the program folder it was copied into. Arguments: triples of window,
// activity and attribute, sent one after the other; or "--threads N W A T" to send N copies of
// one event from N threads at once. Prints "sent" when every call has returned; with "--done FILE"
// first, writes "0" and "sent" on two lines into FILE instead, for a caller without a pipe.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/text.h"
#include "report/usage_reporter.h"

namespace {
std::u16string Wide(const char* text) {
  return kz::platform::Utf8ToUtf16(text).value();
}
}  // namespace

int main(int argc, char** argv) {
  std::string done;
  if (argc >= 3 && std::string(argv[1]) == "--done") {
    done = argv[2];
    argv[2] = argv[0];
    argv += 2;
    argc -= 2;
  }
  if (argc == 6 && std::string(argv[1]) == "--threads") {
    std::vector<std::thread> threads;
    for (int i = 0; i < std::atoi(argv[2]); ++i)
      threads.emplace_back(
          [&] { kz::UsageReporter::SendEvent(Wide(argv[3]), Wide(argv[4]), Wide(argv[5])); });
    for (auto& t : threads) t.join();
  } else {
    if ((argc - 1) % 3 != 0) return 64;
    for (int i = 1; i + 2 < argc; i += 3)
      kz::UsageReporter::SendEvent(Wide(argv[i]), Wide(argv[i + 1]), Wide(argv[i + 2]));
  }
  if (done.empty()) {
    std::puts("sent");
    return 0;
  }
  {
    std::ofstream out(done + ".part", std::ios::binary);
    out << "0\nsent\n";
  }
  return std::rename((done + ".part").c_str(), done.c_str()) == 0 ? 0 : 2;
}
