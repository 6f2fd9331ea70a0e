/*
 * Tests SpeedMeter, which turns timestamped byte counts into a rate over its stored samples, and
 * clamp_retry_seconds.
 */
#include <gtest/gtest.h>

#include "util/speed_meter.h"

namespace mireloft {
namespace {

using namespace std::chrono_literals;
using Clock = SpeedMeter::Clock;

TEST(SpeedMeter, RateOverStoredSamples) {
  SpeedMeter m;
  const auto t0 = Clock::time_point{} + 100s;
  EXPECT_EQ(m.sample_at(t0, 0), 0.0);
  // 1,000,000 bytes over 250 ms gives 4,000,000 bytes per second.
  EXPECT_DOUBLE_EQ(m.sample_at(t0 + 250ms, 1'000'000), 4'000'000.0);
  // 100 ms later: not stored, but the rate still spans first to last stored sample.
  EXPECT_DOUBLE_EQ(m.sample_at(t0 + 350ms, 9'000'000), 4'000'000.0);
  EXPECT_EQ(m.samples.size(), 2u);
  // A clock that went back stores nothing.
  m.sample_at(t0 + 100ms, 5);
  EXPECT_EQ(m.samples.size(), 2u);
}

TEST(SpeedMeter, KeepsFourSecondsAndGivesZeroWhenTheCountWentDown) {
  SpeedMeter m;
  const auto t0 = Clock::time_point{} + 100s;
  double rate = 0;
  for (int i = 0; i <= 40; ++i) rate = m.sample_at(t0 + i * 250ms, static_cast<std::uint64_t>(i) * 1000);
  // 41 samples 250 ms apart leave 17 stored, a 4-second window; 16,000 bytes over 4 s gives 4000.
  EXPECT_EQ(m.samples.size(), 17u);
  EXPECT_DOUBLE_EQ(rate, 4000.0);
  SpeedMeter down;
  down.sample_at(t0, 5000);
  EXPECT_EQ(down.sample_at(t0 + 1s, 10), 0.0);
}

TEST(RetryClamp, FiveSecondsToOneHour) {
  const std::pair<std::uint64_t, std::uint64_t> cases[] = {{0, 5}, {5, 5}, {6, 6}, {3600, 3600}, {86400, 3600}};
  // Values below 5 rise to 5 and values above 3600 fall to 3600.
  for (auto [in, out] : cases) EXPECT_EQ(clamp_retry_seconds(in), out) << in;
}

}  // namespace
}  // namespace mireloft
