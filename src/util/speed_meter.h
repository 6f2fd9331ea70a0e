#pragma once

#include <chrono>
#include <cstdint>
#include <utility>
#include <vector>

namespace mireloft {

// The transfer rate of a running task from samples of its byte counter, taken
// at least 200 ms apart, over a window of 4 s.
struct SpeedMeter {
  using Clock = std::chrono::steady_clock;

  // Oldest first; at most about 22 (4 s of samples 200 ms apart). Empty, it
  // holds no memory: a long list of tasks at rest costs nothing here.
  std::vector<std::pair<Clock::time_point, std::uint64_t>> samples;
  Clock::duration window = std::chrono::seconds(4);

  // Records `bytes` (when due) and returns the rate in bytes per second.
  double sample(std::uint64_t bytes) { return sample_at(Clock::now(), bytes); }
  double sample_at(Clock::time_point now, std::uint64_t bytes);
  void reset() { samples = {}; }
};

// The wait of a timed retry: at least 5 s, at most one hour.
inline std::uint64_t clamp_retry_seconds(std::uint64_t seconds) {
  return seconds < 5 ? 5 : seconds > 3600 ? 3600 : seconds;
}

}  // namespace mireloft
