/*
 * Tests thread naming and a sleep that a stop check can end early.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <string>

#include "util/thread.h"

namespace mireloft {
namespace {

using namespace std::chrono_literals;

TEST(StartThread, RunsTheWorkUnderItsNameCutTo15Bytes) {
  std::string seen;
  auto thread = start_thread("download-123456789", [&seen] {
    char name[32] = {};
    ::pthread_getname_np(::pthread_self(), name, sizeof name);
    seen = name;
  });
  ASSERT_TRUE(thread) << thread.error();
  thread->join();
  // The 18-byte name keeps its first 15 bytes, which fit the thread-name limit along with its
  // terminator.
  EXPECT_EQ(seen, "download-123456");
}

TEST(SleepUnless, EndsEarlyOnAStopAndRunsOutOtherwise) {
  // The result is false when stopped and true when the time ran out.
  EXPECT_FALSE(sleep_unless(60s, [] { return true; }));
  EXPECT_TRUE(sleep_unless(0ms, [] { return false; }));
  EXPECT_TRUE(sleep_unless(30ms, [] { return false; }));

  // A stop asked from another thread ends a long sleep: this test would
  // otherwise take a minute.
  std::atomic<bool> asked{false};
  std::atomic<bool> sleeping{false};
  // The stop is set only after the check has run once, so the sleep must call it repeatedly to end
  // early.
  auto stopper = start_thread("stopper", [&] {
    while (!sleeping.load()) std::this_thread::yield();
    asked.store(true);
  });
  ASSERT_TRUE(stopper);
  EXPECT_FALSE(sleep_unless(60s, [&] {
    sleeping.store(true);
    return asked.load();
  }));
  stopper->join();
}

}  // namespace
}  // namespace mireloft
