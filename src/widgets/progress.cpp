/*
 * Draws the thin progress bar and the grey placeholder rows of a loading list, both on the
 * painter's draw list. progress_bar paints a track, then a fill whose width eases toward the
 * clamped fraction through animate_value keyed by the bar's key, and, while moving, a band that
 * runs along the fill. skeleton_rows paints grey blocks in each row with a wide band sweeping
 * across it. Both bands come from sheen, and both ask for a redraw within MOTION_FRAME_SECONDS, so
 * the motion goes on without input.
 */
#include "widgets/progress.h"

#include <algorithm>
#include <cmath>

#include "theme/anim.h"

namespace mireloft {
namespace {

// Redraw deadline while something moves: about 30 frames a second.
constexpr double MOTION_FRAME_SECONDS = 0.033;

// Two quads across `area`'s height: transparent at centre - half, `color` at the
// centre, transparent at centre + half; clipped to `clip`.
void sheen(ImDrawList* dl, const ImRect& area, const ImRect& clip, float centre, float half, Color color) {
  dl->PushClipRect(clip.Min, clip.Max, true);
  const ImU32 solid = to_imgui(color);
  const ImU32 clear = to_imgui_clear(color);
  const ImVec2 uv = dl->_Data->TexUvWhitePixel;
  // Twelve indices and six vertices: three columns of two vertices each (top and bottom), joined
  // as two quads of two triangles.
  dl->PrimReserve(12, 6);
  // Read before any vertex is written, so it is the index of the first of the six vertices.
  const auto base = static_cast<ImDrawIdx>(dl->_VtxCurrentIdx);
  const float xs[3] = {centre - half, centre, centre + half};
  const ImU32 cols[3] = {clear, solid, clear};
  for (int i = 0; i < 3; ++i) {
    dl->PrimWriteVtx(ImVec2(xs[i], area.Min.y), uv, cols[i]);
    dl->PrimWriteVtx(ImVec2(xs[i], area.Max.y), uv, cols[i]);
  }
  for (int q = 0; q < 2; ++q) {
    const auto a = static_cast<ImDrawIdx>(base + 2 * q);
    // In quad q, a is its left top, a+1 its left bottom, a+2 its right top and a+3 its right
    // bottom; the two triangles are (0,2,3) and (0,3,1).
    for (int k : {0, 2, 3, 0, 3, 1}) dl->PrimWriteIdx(static_cast<ImDrawIdx>(a + k));
  }
  dl->PopClipRect();
}

}  // namespace

Response progress_bar(std::string_view key, float width, float fraction, Color fill, bool moving) {
  Response r = allocate(ImVec2(width, 6.0f), Sense::Hover, 0);
  if (!r.visible) return r;
  const Palette& p = palette_for();
  ImDrawList* dl = painter();
  const ImRect& R = r.rect;
  fill_rect(dl, R, 3.0f, lerp_color(p.raised, p.border, 0.7f));
  // NaN shows as empty and other values are held to 0..1; for example 1.4 shows as 1.
  const float target = std::isnan(fraction) ? 0.0f : std::clamp(fraction, 0.0f, 1.0f);
  const float s = animate_value(id_of(key), target, 0.45f);
  // The negated test also stops on NaN; at zero no fill is drawn at all, rather than the 6-point
  // stub below.
  if (!(s > 0.0f)) return r;
  // At least 6 points, the bar's height, so the radius-3 corners fit; a 200-wide bar at 0.01 gives
  // 2, drawn as 6.
  const float w = std::max(R.GetWidth() * s, 6.0f);
  const ImRect filled(R.Min, ImVec2(R.Min.x + w, R.Max.y));
  fill_rect(dl, filled, 3.0f, fill);
  if (moving) {
    const double t = ImGui::GetTime();
    // The centre moves 140 points a second and wraps every w + 60 points, starting 30 before the
    // fill, so the 30-point half band enters and leaves whole; with w = 100 it runs from Min.x -
    // 30 to Min.x + 130.
    const float c = R.Min.x - 30.0f + static_cast<float>(std::fmod(140.0 * t, static_cast<double>(w) + 60.0));
    ImRect clip = filled;
    // The band stays inside the fill and inside the clip already in force.
    clip.ClipWithFull(ImRect(dl->GetClipRectMin(), dl->GetClipRectMax()));
    sheen(dl, filled, clip, c, 30.0f, white_alpha(70));
    request_redraw_within(MOTION_FRAME_SECONDS);
  }
  return r;
}

void skeleton_rows(int count, float row_height) {
  const Palette& p = palette_for();
  const double t = ImGui::GetTime();
  // Asked before the loop, so the sweep keeps moving even when no row is visible.
  request_redraw_within(MOTION_FRAME_SECONDS);
  const double phase = 420.0 * t;
  const Color placeholder = p.dark ? p.raised : rgb_hex(0xF0F2F6);
  const Color sweep = with_alpha_byte(p.surface, p.dark ? 25 : 140);
  for (int i = 0; i < count; ++i) {
    const Response row = allocate(ImVec2(std::max(available_width(), 0.0f), row_height), Sense::Hover, 0);
    if (!row.visible) continue;
    ImDrawList* dl = painter();
    const ImRect& R = row.rect;
    const float cy = R.GetCenter().y;
    const float l = R.Min.x;
    const float rt = R.Max.x;
    fill_rect(dl, ImRect(ImVec2(l + 14.0f, cy - 9.0f), ImVec2(l + 32.0f, cy + 9.0f)), 5.0f, placeholder);
    fill_rect(dl, ImRect(ImVec2(l + 46.0f, cy - 15.0f), ImVec2(l + 76.0f, cy + 15.0f)), 9.0f, placeholder);
    // Name blocks vary by row: i = 0 gives 160, i = 1 gives 197, i = 4 gives 148 % 120 + 160 =
    // 188.
    const float name_w = static_cast<float>((37 * i) % 120 + 160);
    fill_rect(dl, ImRect(ImVec2(l + 90.0f, cy - 5.5f), ImVec2(l + 90.0f + name_w, cy + 5.5f)), 5.0f, placeholder);
    fill_rect(dl, ImRect(ImVec2(rt - 380.0f, cy - 5.0f), ImVec2(rt - 320.0f, cy + 5.0f)), 5.0f, placeholder);
    fill_rect(dl, ImRect(ImVec2(rt - 250.0f, cy - 5.0f), ImVec2(rt - 170.0f, cy + 5.0f)), 5.0f, placeholder);
    const double span = static_cast<double>(R.GetWidth()) + 300.0;
    // Each row is offset by 40 points so the sweep runs staggered; the span of width + 300 and the
    // start 150 left of the row let the 120-point half band pass fully in and out.
    const float c = l - 150.0f + static_cast<float>(std::fmod(40.0 * i + phase, span));
    ImRect clip = R;
    clip.ClipWithFull(ImRect(dl->GetClipRectMin(), dl->GetClipRectMax()));
    sheen(dl, R, clip, c, 120.0f, sweep);
  }
}

}  // namespace mireloft
