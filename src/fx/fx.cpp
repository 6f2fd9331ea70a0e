/*
 * Draws short-lived particle effects, sparks and confetti, into an ImGui draw list. burst and
 * confetti append particles stamped with the clock's current time. paint, called once per frame,
 * advances their motion by the elapsed time, drops those past their life, fades the rest over the
 * last 30% of life and draws them. Randomness comes from a shift-xor generator whose state must
 * never be 0. The clock and seed can be injected so that runs can be reproduced.
 */
#include "fx/fx.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

#include "theme/kit.h"

namespace mireloft {
namespace {

constexpr float TWO_PI = 2.0f * std::numbers::pi_v<float>;

Fx::Clock steady_clock_from_now() {
  const auto start = std::chrono::steady_clock::now();
  // The lambda captures the start instant, so the clock reads 0 at creation and counts seconds
  // from then.
  return [start] { return std::chrono::duration<float>(std::chrono::steady_clock::now() - start).count(); };
}

std::uint64_t wall_clock_seed() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return seed_from_nanoseconds(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
}

std::uint8_t fade_channel(std::uint8_t c, float k) {
  const float v = static_cast<float>(c) * k + 0.5f;
  // The negated test also sends NaN to 0. The added 0.5 makes the cast round: c 200 with k 0.5
  // gives 100.5, stored as 100.
  if (!(v > 0.0f)) return 0;
  return v >= 255.0f ? 255 : static_cast<std::uint8_t>(v);
}

}  // namespace

std::uint64_t seed_from_nanoseconds(std::int64_t nanos_since_epoch) {
  // A negative count would wrap when cast to unsigned, so 7 is used instead.
  if (nanos_since_epoch < 0) return 7;
  // Setting the lowest bit makes the seed odd, and so never 0.
  return static_cast<std::uint64_t>(nanos_since_epoch) | 1u;
}

Fx::Fx() : Fx(steady_clock_from_now(), wall_clock_seed()) {}

// A state of 0 would stay 0 under shifts and xors, so 0 is replaced by 7.
Fx::Fx(Clock clock, std::uint64_t seed) : clock_(std::move(clock)), rng_(seed == 0 ? 7 : seed) {}

float Fx::next_random() {
  // The three shift-xor steps keep a nonzero state nonzero. Taking the product's top 24 bits (>>
  // 40 of 64) and scaling by 2^-24 gives a value in [0, 1).
  rng_ ^= rng_ >> 12;
  rng_ ^= rng_ << 25;
  rng_ ^= rng_ >> 27;
  const std::uint64_t v = (rng_ * 0x2545F4914F6CDD1DULL) >> 40;
  return static_cast<float>(v) * (1.0f / 16777216.0f);
}

void Fx::burst(float x, float y, Color color) {
  const float now = clock_();
  for (int i = 0; i < 18; ++i) {
    const float r1 = next_random();
    const float r2 = next_random();
    const float r3 = next_random();
    const float r4 = next_random();
    // Directions are spread one every 1/18 of a turn, each turned by up to 0.3 rad. Speeds range
    // from 90 to 230.
    const float direction = static_cast<float>(i) / 18.0f * TWO_PI + 0.3f * r1;
    const float speed = 90.0f + 140.0f * r2;
    Particle p;
    p.x = x;
    p.y = y;
    p.vx = std::cos(direction) * speed;
    p.vy = std::sin(direction) * speed;
    p.color = i % 3 == 0 ? WHITE : color;
    p.size = 2.0f + 2.5f * r3;
    p.birth = now;
    p.life = 0.55f + 0.35f * r4;
    p.kind = ParticleKind::Spark;
    particles_.push_back(p);
  }
}

void Fx::confetti(const ImRect& rect) {
  const float now = clock_();
  const float w = rect.GetWidth();
  const struct {
    float x;
    float aim;
  } launchers[2] = {{rect.Min.x + 0.08f * w, -1.05f}, {rect.Min.x + 0.92f * w, -2.09f}};
  for (const auto& l : launchers) {
    for (int i = 0; i < 70; ++i) {
      float r[7];
      for (float& v : r) v = next_random();
      // Directions spread ±0.45 rad around the aim, with speeds from 520 to 1040, starting 6 px
      // below the rect.
      const float direction = (r[0] - 0.5f) * 0.9f + l.aim;
      const float speed = 520.0f + 520.0f * r[1];
      Particle p;
      p.x = l.x;
      p.y = rect.Max.y + 6.0f;
      p.vx = std::cos(direction) * speed;
      p.vy = std::sin(direction) * speed;
      // std::min keeps the index at 5 should 6*r round up to 6.
      p.color = CONFETTI_COLORS[std::min(static_cast<int>(6.0f * r[2]), 5)];
      p.size = 5.0f + 6.0f * r[3];
      p.spin = (r[4] - 0.5f) * 16.0f;
      p.angle = 6.0f * r[5];
      p.life = 2.0f + 1.2f * r[6];
      p.birth = now;
      p.kind = ParticleKind::Confetti;
      particles_.push_back(p);
    }
  }
}

bool Fx::paint(ImDrawList* dl) {
  const float now = clock_();
  // last_ is updated even with no particles, so the first frame after a burst does not receive the
  // whole idle time. The later clamp to 0.05 s also bounds a long pause between frames.
  float dt = now - last_;
  last_ = now;
  if (particles_.empty()) return false;
  // Particles whose age has reached their life are removed before moving. The negated less-than
  // also removes a NaN age.
  std::erase_if(particles_, [now](const Particle& p) { return !(now - p.birth < p.life); });
  dt = std::clamp(dt, 0.0f, 0.05f);

  std::size_t confetti = 0;
  for (const Particle& p : particles_)
    if (p.kind == ParticleKind::Confetti) ++confetti;
  const ImVec2 uv = dl->_Data->TexUvWhitePixel;
  // The reserved counts must match exactly: 4 vertices and 6 indices per confetti quad, written
  // directly below by PrimWriteVtx and PrimWriteIdx.
  if (confetti > 0) dl->PrimReserve(static_cast<int>(6 * confetti), static_cast<int>(4 * confetti));
  struct SparkDraw {
    ImVec2 centre;
    float radius;
    Color color;
  };
  // Sparks are collected and drawn after the loop, because AddCircleFilled writes its own
  // primitives and must not interleave with the reserved confetti writes.
  std::vector<SparkDraw> sparks;
  for (Particle& p : particles_) {
    if (p.kind == ParticleKind::Spark) {
      // Sparks are damped at 4 per second with a light downward pull of 60. Confetti gets gravity
      // of 900, drag of 1.6 and a sideways flutter from sin(3·angle).
      p.vx *= 1.0f - 4.0f * dt;
      p.vy = p.vy * (1.0f - 4.0f * dt) + 60.0f * dt;
    } else {
      p.vy = (p.vy + 900.0f * dt) * (1.0f - 1.6f * dt);
      p.vx = p.vx * (1.0f - 1.6f * dt) + 30.0f * std::sin(3.0f * p.angle) * dt;
    }
    p.x += p.vx * dt;
    p.y += p.vy * dt;
    p.angle += p.spin * dt;
    const float f = (now - p.birth) / p.life;
    // The particle stays at full strength until 70% of its life. At f 0.85, k = 1 - 0.15/0.3 =
    // 0.5, so colour and alpha are halved; at f 1, k is 0.
    const float k = f <= 0.7f ? 1.0f : std::clamp(1.0f - (f - 0.7f) / 0.3f, 0.0f, 1.0f);
    const Color c{fade_channel(p.color.r, k), fade_channel(p.color.g, k), fade_channel(p.color.b, k),
                  fade_channel(p.color.a, k)};
    if (p.kind == ParticleKind::Spark) {
      // A spark's radius shrinks linearly to 40% of its size at the end of its life.
      sparks.push_back(SparkDraw{ImVec2(p.x, p.y), (1.0f - 0.6f * f) * p.size, c});
      continue;
    }
    // The width follows |cos(1.7·angle)|, floored at 15% of the size, so each piece seems to flip
    // as it spins. The four corners are then rotated by angle around the centre.
    const float w = std::max(std::abs(std::cos(1.7f * p.angle)), 0.15f) * p.size;
    const float h = 0.55f * p.size;
    const float ca = std::cos(p.angle);
    const float sa = std::sin(p.angle);
    const ImVec2 corners[4] = {{-w / 2, -h / 2}, {w / 2, -h / 2}, {w / 2, h / 2}, {-w / 2, h / 2}};
    // base is the index of this quad's first vertex. Indices 0,1,2 and 0,2,3 make the quad's two
    // triangles.
    const auto base = static_cast<ImDrawIdx>(dl->_VtxCurrentIdx);
    const ImU32 col = to_imgui(c);
    for (const ImVec2& q : corners)
      dl->PrimWriteVtx(ImVec2(p.x + q.x * ca - q.y * sa, p.y + q.x * sa + q.y * ca), uv, col);
    for (int i : {0, 1, 2, 0, 2, 3}) dl->PrimWriteIdx(static_cast<ImDrawIdx>(base + i));
  }
  for (const SparkDraw& s : sparks)
    if (s.color.a > 0 && s.radius > 0.0f) dl->AddCircleFilled(s.centre, s.radius, to_imgui(s.color), 0);
  return true;
}

void Fx::paint() {
  // The foreground list draws above every window. A redraw is requested only when paint reports
  // particles.
  if (paint(ImGui::GetForegroundDrawList())) request_redraw();
}

}  // namespace mireloft
