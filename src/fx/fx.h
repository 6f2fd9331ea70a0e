#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "theme/color.h"

namespace mireloft {

enum class ParticleKind : std::uint8_t { Confetti = 0, Spark = 1 };

struct Particle {
  float x = 0.0f;
  float y = 0.0f;
  float vx = 0.0f;
  float vy = 0.0f;
  Color color;
  float size = 0.0f;
  float angle = 0.0f;
  float spin = 0.0f;
  float birth = 0.0f;
  float life = 0.0f;
  ParticleKind kind = ParticleKind::Spark;
};

// Small celebratory effects over the whole window: rings of sparks and showers of
// confetti, stepped once per frame with the real elapsed time and faded out at the end
// of their life. GUI thread only.
class Fx {
 public:
  // Seconds since the effect system was made.
  using Clock = std::function<float()>;

  // Seeded from the wall clock, timed by the monotonic clock.
  Fx();
  // With an injected clock and seed (0 is replaced by 7: the generator never holds 0).
  Fx(Clock clock, std::uint64_t seed);

  // 18 sparks at (x, y): every third white, the others in `color`.
  void burst(float x, float y, Color color);
  // 140 pieces of confetti, 70 from each lower corner of `rect`.
  void confetti(const ImRect& rect);
  // Advances, prunes and draws every particle into `dl`; true when another frame is
  // wanted at once (some particle lived this frame).
  bool paint(ImDrawList* dl);
  // paint() on the foreground layer of the current context (above every window and
  // popup), asking the kit for the next frame while particles live.
  void paint();

  const std::vector<Particle>& particles() const { return particles_; }
  std::uint64_t rng_state() const { return rng_; }
  // The next number of the generator, in [0, 1) with 24 bits.
  float next_random();

 private:
  Clock clock_;
  std::vector<Particle> particles_;
  float last_ = 0.0f;
  std::uint64_t rng_;
};

// The seed of Fx(): nanoseconds since 1970 (mod 2^64) with the lowest bit set, or 7
// before 1970.
std::uint64_t seed_from_nanoseconds(std::int64_t nanos_since_epoch);

// The confetti colours.
inline constexpr Color CONFETTI_COLORS[6] = {rgb_hex(0x2E8FF0), rgb_hex(0x7C5CFC), rgb_hex(0x22C55E),
                                             rgb_hex(0xF5B72E), rgb_hex(0xF45C8A), rgb_hex(0x38D3EE)};

}  // namespace mireloft
