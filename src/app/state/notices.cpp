#include "app/state/notices.h"

#include <algorithm>

namespace mireloft::app {

float toast_age(const Toast& toast, Instant now) { return seconds_since(toast.shown_at, now); }

void prune_toasts(std::vector<Toast>& toasts, Instant now) {
  // Compared on the clock's own ticks: an age of 3.799999999 s still shows, which a
  // 32-bit float of the age would round up to 3.8.
  const auto life = std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(kToastLifeSeconds));
  std::erase_if(toasts, [now, life](const Toast& t) { return now > t.shown_at && now - t.shown_at >= life; });
}

float toast_alpha(float age) {
  const float in = std::min(age / 0.18f, 1.0f);
  const float out = std::clamp((3.8f - age) / 0.35f, 0.0f, 1.0f);
  return in * out;
}

float toast_slide_offset(float newest_age) {
  const float t = std::clamp(newest_age / 0.32f, 0.0f, 1.0f);
  const float k = 1.0f - t;
  return -22.0f + 48.0f * k * k * k;
}

}  // namespace mireloft::app
