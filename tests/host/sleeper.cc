// Sleeps until it is ended: the stand-in, under whatever file name it is copied to, for a
// process that the watchdog looks for.
#include <chrono>
#include <thread>

int main() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
