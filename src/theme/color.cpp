/*
 * Implements the arithmetic on premultiplied colours: blending, fading, tinting, easing curves,
 * and turning a colour into the straight-alpha 32-bit value that Dear ImGui draws with. Every
 * channel computed in float goes through to_byte, which truncates, so callers add 0.5 or round
 * first.
 */
#include "theme/color.h"

#include <algorithm>
#include <cmath>

namespace mireloft {
namespace {

// Clamps to 0..255 and truncates toward zero, so 127.9 gives 127.
std::uint8_t to_byte(float v) {
  if (!(v > 0.0f)) return 0;  // also catches NaN
  if (v >= 255.0f) return 255;
  return static_cast<std::uint8_t>(v);
}

float clamp01(float t) {
  if (!(t > 0.0f)) return 0.0f;
  return t > 1.0f ? 1.0f : t;
}

std::uint8_t unpremultiply_channel(std::uint8_t c, std::uint8_t a) {
  // Rounds c * 255 / a to nearest by adding a / 2, e.g. c=64, a=128 gives (16320 + 64) / 128 =
  // 128. a must not be 0, which to_imgui rules out first.
  const unsigned v = (static_cast<unsigned>(c) * 255u + a / 2u) / a;
  return static_cast<std::uint8_t>(std::min(v, 255u));
}

std::uint32_t pack(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  // R goes in the low byte and A in the high byte, matching ImU32.
  return static_cast<std::uint32_t>(r) | (static_cast<std::uint32_t>(g) << 8) | (static_cast<std::uint32_t>(b) << 16) |
         (static_cast<std::uint32_t>(a) << 24);
}

}  // namespace

Color lerp_color(Color a, Color b, float t) {
  t = clamp01(t);
  auto mix = [t](std::uint8_t x, std::uint8_t y) {
    const float fx = static_cast<float>(x);
    return to_byte(std::round(fx + (static_cast<float>(y) - fx) * t));
  };
  return Color{mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b), mix(a.a, b.a)};
}

Color color_with_alpha(Color c, float t) {
  // t=0.5 gives 127.5, truncated to 127.
  const std::uint8_t k = to_byte(clamp01(t) * 255.0f);
  if (k == 0) return TRANSPARENT;
  if (k == 255) return Color{c.r, c.g, c.b, 255};
  return with_alpha_byte(c, k);
}

Color scale_color(Color c, float k) {
  auto f = [k](std::uint8_t x) { return to_byte(static_cast<float>(x) * k + 0.5f); };
  return Color{f(c.r), f(c.g), f(c.b), f(c.a)};
}

Color toward_white(Color c, float t) {
  auto f = [t](std::uint8_t x) {
    const float v = static_cast<float>(x);
    return to_byte(std::round(v + (255.0f - v) * t));
  };
  return Color{f(c.r), f(c.g), f(c.b), c.a};
}

Color toward_black(Color c, float t) {
  auto f = [t](std::uint8_t x) {
    const float v = static_cast<float>(x);
    return to_byte(std::round(v - v * t));
  };
  return Color{f(c.r), f(c.g), f(c.b), c.a};
}

float ease_out_back(float t) {
  t = clamp01(t);
  const float u = t - 1.0f;
  // Starts at 0 and ends at 1 but overshoots on the way, e.g. t=0.8 gives about 1.047.
  return 1.0f + 2.70158f * u * u * u + 1.70158f * u * u;
}

float ease_out_cubic(float t) {
  t = clamp01(t);
  const float u = 1.0f - t;
  return 1.0f - u * u * u;
}

std::uint32_t to_imgui(Color c) {
  // Returning here for zero alpha avoids dividing by zero in unpremultiply_channel.
  if (c.a == 0) return 0;
  if (c.a == 255) return pack(c.r, c.g, c.b, 255);
  return pack(unpremultiply_channel(c.r, c.a), unpremultiply_channel(c.g, c.a), unpremultiply_channel(c.b, c.a), c.a);
}

// Masking off the high byte keeps the straight RGB and sets alpha to 0.
std::uint32_t to_imgui_clear(Color c) { return to_imgui(c) & 0x00FFFFFFu; }

}  // namespace mireloft
