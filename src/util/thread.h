#pragma once

// Threads as the engines use them: named, started without exceptions, and
// sleeping so that a stop request ends the sleep early.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "util/result.h"

namespace mireloft {

// Names the calling thread; the system keeps the first 15 bytes.
void name_this_thread(std::string_view name);

// Starts `work` on a new thread that first names itself `name`. The caller joins
// or detaches it; when the system has no thread to give, the reason.
Result<std::thread, std::string> start_thread(std::string name, std::function<void()> work);
// The same for a thread that nobody joins.
Status<std::string> start_detached(std::string name, std::function<void()> work);

// Sleeps `duration`, asking `stopped` at least every 100 ms; false as soon as it
// answers true (asked before the first step too), true when the time ran out.
bool sleep_unless(std::chrono::milliseconds duration, const std::function<bool()>& stopped);

// Wakes a scheduler before its next timed pass when there is work for it (a task
// added or queued again, a run that ended); a wake that comes while it works is
// kept for its next wait.
struct SchedulerWake {
  std::mutex mutex;
  std::condition_variable signal;
  bool pending = false;

  void notify();
  // Waits until notified or `limit` has passed.
  void wait(std::chrono::milliseconds limit);
};

}  // namespace mireloft
