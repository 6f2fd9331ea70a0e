/*
 * Thread helpers: naming threads, starting them without letting std::system_error escape, a sleep
 * that polls a stop predicate, and a mutex-guarded flag that wakes a waiting scheduler.
 */
#include "util/thread.h"

#include <pthread.h>

#include <algorithm>
#include <system_error>

namespace mireloft {

void name_this_thread(std::string_view name) {
  // The system takes at most 15 bytes plus the terminator, so the name is cut first.
  std::string cut(name.substr(0, 15));
  ::pthread_setname_np(::pthread_self(), cut.c_str());
}

Result<std::thread, std::string> start_thread(std::string name, std::function<void()> work) {
  try {
    // The name is set inside the new thread because the naming call applies to the calling thread.
    return std::thread([name = std::move(name), work = std::move(work)] {
      name_this_thread(name);
      work();
    });
  } catch (const std::system_error& e) {
    return err(std::string(e.what()));
  }
}

Status<std::string> start_detached(std::string name, std::function<void()> work) {
  auto thread = start_thread(std::move(name), std::move(work));
  if (!thread) return err(std::move(thread.error()));
  thread->detach();
  return Ok{};
}

bool sleep_unless(std::chrono::milliseconds duration, const std::function<bool()>& stopped) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kStep = std::chrono::milliseconds(100);
  const auto end = Clock::now() + duration;
  for (;;) {
    if (stopped()) return false;
    const auto now = Clock::now();
    if (now >= end) return true;
    std::this_thread::sleep_for(std::min<Clock::duration>(kStep, end - now));
  }
}

void SchedulerWake::notify() {
  {
    std::lock_guard lock(mutex);
    // Setting the flag under the mutex means a notify before wait is seen by the predicate.
    pending = true;
  }
  signal.notify_one();
}

void SchedulerWake::wait(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex);
  signal.wait_for(lock, limit, [this] { return pending; });
  pending = false;
}

}  // namespace mireloft
