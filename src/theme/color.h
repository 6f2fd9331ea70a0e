#pragma once

#include <cstdint>

namespace mireloft {

// An 8-bit RGBA colour with premultiplied alpha: r, g and b never exceed a.
// Colours stay premultiplied throughout the kit and are turned into the straight
// alpha that Dear ImGui blends with only where they reach a draw list (to_imgui).
struct Color {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 0;

  friend constexpr bool operator==(const Color&, const Color&) = default;
};

// An opaque colour from 0xRRGGBB.
constexpr Color rgb_hex(std::uint32_t rgb) {
  return Color{static_cast<std::uint8_t>((rgb >> 16) & 0xFF), static_cast<std::uint8_t>((rgb >> 8) & 0xFF),
               static_cast<std::uint8_t>(rgb & 0xFF), 255};
}

inline constexpr Color TRANSPARENT{0, 0, 0, 0};
inline constexpr Color WHITE{255, 255, 255, 255};
inline constexpr Color BLACK{0, 0, 0, 255};

// c * a / 255, rounded to nearest, in integers.
constexpr std::uint8_t premultiply_channel(std::uint8_t c, std::uint8_t a) {
  const unsigned v = static_cast<unsigned>(c) * a + 128u;
  return static_cast<std::uint8_t>((v + (v >> 8)) >> 8);
}

// A straight (not premultiplied) colour at alpha `a`, premultiplied.
constexpr Color premultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  return Color{premultiply_channel(r, a), premultiply_channel(g, a), premultiply_channel(b, a), a};
}

// Black at alpha a (premultiplied black is all zero but the alpha).
constexpr Color black_alpha(std::uint8_t a) { return Color{0, 0, 0, a}; }
// White at alpha a, premultiplied.
constexpr Color white_alpha(std::uint8_t a) { return Color{a, a, a, a}; }

// The opaque colour c (its alpha ignored) premultiplied at alpha a.
constexpr Color with_alpha_byte(Color c, std::uint8_t a) { return premultiplied(c.r, c.g, c.b, a); }

// Blend of a toward b by t (clamped to 0..1), every channel rounded half away from zero.
Color lerp_color(Color a, Color b, float t);
// c at opacity t: alpha = trunc(clamp(t) * 255); r, g, b premultiplied by it; c's own alpha ignored.
Color color_with_alpha(Color c, float t);
// Every channel of c multiplied by k and rounded (c * k + 0.5, truncated, clamped): a premultiplied fade.
Color scale_color(Color c, float k);
// Each of r, g and b moved toward white by t (c + (255 - c) * t, rounded); alpha kept.
Color toward_white(Color c, float t);
// Each of r, g and b moved toward black by t (c - c * t, rounded); alpha kept.
Color toward_black(Color c, float t);

// Easing curves on 0..1 (input clamped).
float ease_out_back(float t);
float ease_out_cubic(float t);

// The straight-alpha 32-bit colour (ImU32 layout, R in the low byte) that Dear ImGui's
// SrcAlpha / OneMinusSrcAlpha blending turns into the same pixels as the premultiplied c.
std::uint32_t to_imgui(Color c);
// The straight-alpha colour with c's hue at alpha 0: the far end of a fade toward
// transparent, so that interpolating toward it keeps c's hue instead of darkening.
std::uint32_t to_imgui_clear(Color c);

}  // namespace mireloft
