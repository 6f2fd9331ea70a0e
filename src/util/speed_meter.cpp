/*
 * Estimates a rate from the first and last byte-counter samples, recording one at most every 200
 * ms and dropping those older than the window while at least two remain.
 */
#include "util/speed_meter.h"

namespace mireloft {

double SpeedMeter::sample_at(Clock::time_point now, std::uint64_t bytes) {
  if (samples.empty() || now - samples.back().first >= std::chrono::milliseconds(200)) {
    samples.emplace_back(now, bytes);
  }
  std::size_t old = 0;
  while (samples.size() - old >= 3 && now - samples[old].first > window) ++old;
  samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(old));
  if (samples.empty()) return 0.0;
  const auto& [t0, b0] = samples.front();
  const auto& [t1, b1] = samples.back();
  // One sample, or a counter that went down, gives 0 instead of dividing by a zero or negative
  // span.
  if (t1 <= t0 || b1 < b0) return 0.0;
  const double seconds = std::chrono::duration<double>(t1 - t0).count();
  return static_cast<double>(b1 - b0) / seconds;
}

}  // namespace mireloft
