/*
 * Eases with p = 1 − (1 − t)³ over 0.32 s. For example, at 0.16 s p = 0.875, so the offset is
 * 2.25.
 */
#include "app/shell/router.h"

#include <algorithm>
#include <cmath>

namespace mireloft::app {

Entrance entrance_at(float seconds) {
  const float a = std::max(seconds, 0.0f);
  const float t = std::min(a / 0.32f, 1.0f);
  const float k = 1.0f - t;
  const float p = 1.0f - k * k * k;
  Entrance e;
  // A p of 1 or NaN returns the resting entrance.
  if (!(p < 1.0f)) return e;
  e.moving = true;
  if (std::isfinite(p)) e.opacity = std::clamp(p, 0.0f, 1.0f);
  e.offset = std::round((1.0f - p) * 18.0f * 32.0f) / 32.0f;
  return e;
}

}  // namespace mireloft::app
