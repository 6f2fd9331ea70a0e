/*
 * Tests the particle effects of Fx with a fake clock and fixed seeds, so every random draw and
 * every age is predictable. The generator is checked bit by bit, burst and confetti by the
 * particles they add, and paint by the vertices it appends and whether it still asks for frames.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "fx/fx.h"
#include "ui/ui_harness.h"

namespace mireloft {
namespace {

// Fx reads time only through this clock; the lambda captures the FakeClock's this pointer, so the
// clock must outlive every Fx built from it, and tests move time by setting now.
struct FakeClock {
  float now = 0.0f;
  Fx::Clock fn() {
    return [this] { return now; };
  }
};

TEST(Fx, GeneratorIsXorshiftStarAndSeedIsNeverZero) {
  FakeClock clock;
  Fx fx(clock.fn(), 1);
  // By hand: state 1 -> 1 ^ (1 << 25) ^ ((1 ^ (1 << 25)) >> 27) = 0x2000001.
  const std::uint64_t state = 0x2000001ULL;
  // The output keeps the top 24 bits of the 64-bit product (shifted right by 40) and divides by
  // 2^24, which keeps each value in [0, 1).
  const float want = static_cast<float>((state * 0x2545F4914F6CDD1DULL) >> 40) / 16777216.0f;
  EXPECT_FLOAT_EQ(fx.next_random(), want);
  EXPECT_EQ(fx.rng_state(), state);
  for (int i = 0; i < 1000; ++i) {
    const float r = fx.next_random();
    ASSERT_GE(r, 0.0f);
    ASSERT_LT(r, 1.0f);
  }
  // A zero seed and a negative tick both become 7.
  EXPECT_EQ(Fx(clock.fn(), 0).rng_state(), 7u);
  EXPECT_EQ(seed_from_nanoseconds(-5), 7u);
  EXPECT_EQ(seed_from_nanoseconds(1700000000000000000LL), 1700000000000000001ULL);
  // The same tick of the clock gives the same sequence.
  Fx a(clock.fn(), seed_from_nanoseconds(123456700));
  Fx b(clock.fn(), seed_from_nanoseconds(123456700));
  for (int i = 0; i < 10; ++i) EXPECT_EQ(a.next_random(), b.next_random());
}

TEST(Fx, BurstHasSixWhiteSparksSpreadRoundTheCircle) {
  FakeClock clock{2.0f};
  Fx fx(clock.fn(), 99);
  fx.burst(100.0f, 50.0f, Color{255, 0, 0, 255});
  const auto& ps = fx.particles();
  ASSERT_EQ(ps.size(), 18u);
  int white = 0;
  for (std::size_t i = 0; i < ps.size(); ++i) {
    const Particle& p = ps[i];
    EXPECT_EQ(p.kind, ParticleKind::Spark);
    if (p.color == WHITE) {
      ++white;
      EXPECT_EQ(i % 3, 0u);
    }
    const float speed = std::hypot(p.vx, p.vy);
    EXPECT_GE(speed, 90.0f - 1e-3f);
    EXPECT_LE(speed, 230.0f + 1e-3f);
    float dir = std::atan2(p.vy, p.vx);
    // Spark i aims at i / 18 of a turn; std::remainder folds the difference into -pi to pi so the
    // jitter checks as 0 to 0.3 rad.
    const float base = static_cast<float>(i) / 18.0f * 2.0f * std::numbers::pi_v<float>;
    float jitter = std::remainder(dir - base, 2.0f * std::numbers::pi_v<float>);
    EXPECT_GE(jitter, -1e-4f);
    EXPECT_LE(jitter, 0.3f + 1e-4f);
    EXPECT_GE(p.life, 0.55f);
    EXPECT_LE(p.life, 0.9f);
    EXPECT_EQ(p.birth, 2.0f);
  }
  EXPECT_EQ(white, 6);
}

TEST(Fx, ConfettiFromBothCornersWithTheirOwnLives) {
  FakeClock clock;
  Fx fx(clock.fn(), 5);
  const ImRect area(ImVec2(220.0f, 0.0f), ImVec2(1220.0f, 800.0f));
  fx.confetti(area);
  fx.confetti(area);
  const auto& ps = fx.particles();
  ASSERT_EQ(ps.size(), 280u);
  for (std::size_t i = 0; i < ps.size(); ++i) {
    const Particle& p = ps[i];
    // Each call adds 140 pieces, the first 70 from the left: x = 220 + 80 = 300 or 1220 - 80 =
    // 1140, and y = 800 + 6, below the area.
    const bool left = (i % 140) < 70;
    EXPECT_FLOAT_EQ(p.x, left ? 300.0f : 1140.0f);
    EXPECT_FLOAT_EQ(p.y, 806.0f);
    EXPECT_LT(p.vy, 0.0f);         // upward
    EXPECT_EQ(p.vx > 0.0f, left);  // toward the middle
    EXPECT_GE(p.life, 2.0f);
    EXPECT_LE(p.life, 3.2f);
    bool known = false;
    for (const Color& c : CONFETTI_COLORS) known |= c == p.color;
    EXPECT_TRUE(known);
  }
}

TEST(Fx, PaintStepsClampsExpiresAndStopsAskingForFrames) {
  testing::UiHarness ui;
  FakeClock clock;
  Fx fx(clock.fn(), 3);
  ImDrawList* dl = nullptr;
  bool wants = true;
  // Empty: nothing drawn, no frame asked.
  ui.frame([&] {
    dl = ImGui::GetForegroundDrawList();
    const int before = dl->VtxBuffer.Size;
    fx.paint();
    EXPECT_EQ(dl->VtxBuffer.Size, before);
    EXPECT_LT(redraw_delay(), 0.0);
  });
  fx.burst(0.0f, 0.0f, Color{0, 255, 0, 255});
  const Particle first = fx.particles()[3];
  // A frame 1 s later moves particles as if 0.05 s had passed.
  clock.now = 0.5f;
  ui.frame([&] { wants = fx.paint(ImGui::GetForegroundDrawList()); });
  EXPECT_TRUE(wants);
  const Particle& moved = fx.particles()[3];
  const float dt = 0.05f;
  // Although the clock moved 0.5 s, the expected step uses dt = 0.05: velocity is first damped by
  // 1 - 4 dt = 0.8, then x moves by the damped velocity.
  const float vx = first.vx * (1.0f - 4.0f * dt);
  EXPECT_NEAR(moved.vx, vx, 1e-3f);
  EXPECT_NEAR(moved.x, vx * dt, 1e-3f);
  // Expiry follows real time: after the longest life every spark is gone, and that
  // frame still asks for one more.
  clock.now = 1.5f;
  ui.frame([&] { wants = fx.paint(ImGui::GetForegroundDrawList()); });
  EXPECT_TRUE(fx.particles().empty());
  // The longest life is 0.9 s, so at 1.5 s every spark is gone.
  EXPECT_TRUE(wants);
  clock.now = 1.6f;
  ui.frame([&] { wants = fx.paint(ImGui::GetForegroundDrawList()); });
  EXPECT_FALSE(wants);
}

TEST(Fx, ConfettiIsOneMeshAndFadesOverTheLastThirtyPercent) {
  testing::UiHarness ui;
  FakeClock clock;
  Fx fx(clock.fn(), 11);
  fx.confetti(ImRect(ImVec2(0.0f, 0.0f), ImVec2(800.0f, 600.0f)));
  ui.frame([&] {
    ImDrawList* dl = ImGui::GetForegroundDrawList();
    const int v0 = dl->VtxBuffer.Size;
    const int i0 = dl->IdxBuffer.Size;
    fx.paint(dl);
    // Each of one call's 140 pieces is a quad of 4 vertices and 6 indices: 560 and 840.
    EXPECT_EQ(dl->VtxBuffer.Size - v0, 140 * 4);
    EXPECT_EQ(dl->IdxBuffer.Size - i0, 140 * 6);
  });
  // At 90 % of the shortest life (2 s) the fade factor is 1 - 0.2 / 0.3.
  clock.now = 1.8f;
  ui.frame([&] {
    ImDrawList* dl = ImGui::GetForegroundDrawList();
    const int v0 = dl->VtxBuffer.Size;
    fx.paint(dl);
    const Particle& p = fx.particles()[0];
    const float f = (1.8f - p.birth) / p.life;
    // For a 2 s life, f = 0.9 and k = 1/3; the first appended vertex carries particle 0's colour
    // scaled by k.
    const float k = f <= 0.7f ? 1.0f : 1.0f - (f - 0.7f) / 0.3f;
    EXPECT_EQ(dl->VtxBuffer[v0].col, to_imgui(scale_color(p.color, k)));
  });
}

}  // namespace
}  // namespace mireloft
