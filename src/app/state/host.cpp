#include "app/state/host.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace mireloft::app {

float seconds_since(Instant earlier, Instant later) {
  if (later <= earlier) return 0.0f;
  return std::chrono::duration<float>(later - earlier).count();
}

JobSpawner thread_spawner() {
  return [](std::function<void()> work) {
    try {
      std::thread(std::move(work)).detach();
    } catch (const std::system_error& e) {
      std::fprintf(stderr, "failed to spawn thread: %s\n", e.what());
      std::abort();
    }
  };
}

PollerClock real_poller_clock() {
  return PollerClock{[] { return std::chrono::steady_clock::now(); },
                     [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }};
}

}  // namespace mireloft::app
