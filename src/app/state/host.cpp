#include "app/state/host.h"

#include <thread>

namespace mireloft::app {

float seconds_since(Instant earlier, Instant later) {
  if (later <= earlier) return 0.0f;
  return std::chrono::duration<float>(later - earlier).count();
}

JobSpawner thread_spawner() {
  // A thread that cannot be started throws `std::system_error` to the caller.
  return [](std::function<void()> work) { std::thread(std::move(work)).detach(); };
}

PollerClock real_poller_clock() {
  return PollerClock{[] { return std::chrono::steady_clock::now(); },
                     [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }};
}

}  // namespace mireloft::app
