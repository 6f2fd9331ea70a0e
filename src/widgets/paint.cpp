/*
 * Paints shapes straight into an ImGui draw list: dashed lines and frames, colour-shaded meshes
 * and a small area chart. Each mesh reserves its vertices and indices with PrimReserve and then
 * writes them. Its indices are offsets from the draw list's current vertex index at reservation,
 * so the writes must fill exactly what was reserved.
 */
#include "widgets/paint.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace mireloft {
namespace {

constexpr float FRAME_RADIUS = 12.0f;
constexpr float FRAME_LINE = 1.5f;

// Each mesh vertex samples the atlas's white pixel, so only the vertex colour shows.
void write_vtx(ImDrawList* dl, ImVec2 pos, ImU32 col) { dl->PrimWriteVtx(pos, dl->_Data->TexUvWhitePixel, col); }

}  // namespace

void dashed_line(ImDrawList* dl, ImVec2 a, ImVec2 b, float width, Color color, float dash, float gap) {
  const ImVec2 d(b.x - a.x, b.y - a.y);
  const float len = std::sqrt(d.x * d.x + d.y * d.y);
  // A non-positive dash would never advance the loop. The negated tests also reject NaN, and a
  // negative gap counts as 0.
  if (!(len > 0.0f) || !(dash > 0.0f)) return;
  const ImVec2 u(d.x / len, d.y / len);
  for (float s = 0.0f; s < len; s += dash + std::max(gap, 0.0f)) {
    // Length 20 with dash 6 and gap 5 draws 0–6 and 11–17. A dash running past b is cut at len.
    const float e = std::min(s + dash, len);
    line_segment(dl, ImVec2(a.x + u.x * s, a.y + u.y * s), ImVec2(a.x + u.x * e, a.y + u.y * e), width, color);
  }
}

void dashed_rounded_rect(ImDrawList* dl, const ImRect& rect, Color color) {
  const float r = FRAME_RADIUS;
  const float l = rect.Min.x;
  const float t = rect.Min.y;
  const float rt = rect.Max.x;
  const float b = rect.Max.y;
  // The sides go clockwise from the top, each stopping r short of the corners where the arcs take
  // over.
  dashed_line(dl, ImVec2(l + r, t), ImVec2(rt - r, t), FRAME_LINE, color, 6.0f, 5.0f);
  dashed_line(dl, ImVec2(rt, t + r), ImVec2(rt, b - r), FRAME_LINE, color, 6.0f, 5.0f);
  dashed_line(dl, ImVec2(rt - r, b), ImVec2(l + r, b), FRAME_LINE, color, 6.0f, 5.0f);
  dashed_line(dl, ImVec2(l, b - r), ImVec2(l, t + r), FRAME_LINE, color, 6.0f, 5.0f);
  if (color.a == 0) return;
  const struct {
    ImVec2 centre;
    float start_deg;
  } arcs[4] = {{ImVec2(l + r, t + r), 180.0f},
               {ImVec2(rt - r, t + r), 270.0f},
               {ImVec2(rt - r, b - r), 0.0f},
               {ImVec2(l + r, b - r), 90.0f}};
  const ImU32 col = to_imgui(color);
  for (const auto& arc : arcs) {
    ImVec2 pts[9];
    // Eight steps of 11.25 degrees make a quarter turn. Angles grow clockwise on screen because y
    // points down, so the top-left arc runs from 180 to 270 degrees.
    for (int i = 0; i <= 8; ++i) {
      const float a = (arc.start_deg + 11.25f * static_cast<float>(i)) * std::numbers::pi_v<float> / 180.0f;
      pts[i] = ImVec2(arc.centre.x + r * std::cos(a), arc.centre.y + r * std::sin(a));
    }
    dl->AddPolyline(pts, 9, col, ImDrawFlags_None, FRAME_LINE);
  }
}

void gradient_rect(ImDrawList* dl, const ImRect& rect, Color first, Color second) {
  // The other two corners take the midpoint colour, so the shading runs along the diagonal.
  const Color mid = lerp_color(first, second, 0.5f);
  dl->PrimReserve(6, 4);
  const auto base = static_cast<ImDrawIdx>(dl->_VtxCurrentIdx);
  write_vtx(dl, rect.Min, to_imgui(first));
  write_vtx(dl, ImVec2(rect.Max.x, rect.Min.y), to_imgui(mid));
  write_vtx(dl, rect.Max, to_imgui(second));
  write_vtx(dl, ImVec2(rect.Min.x, rect.Max.y), to_imgui(mid));
  for (int i : {0, 1, 2, 0, 2, 3}) dl->PrimWriteIdx(static_cast<ImDrawIdx>(base + i));
}

void circle_mesh(ImDrawList* dl, ImVec2 centre, float radius, Color top, Color bottom) {
  constexpr int SEGMENTS = 48;
  // The rim has SEGMENTS+1 vertices, the last repeating the first. With the centre that makes 50
  // vertices and 48 triangles.
  dl->PrimReserve(3 * SEGMENTS, SEGMENTS + 2);
  const auto base = static_cast<ImDrawIdx>(dl->_VtxCurrentIdx);
  write_vtx(dl, centre, to_imgui(lerp_color(top, bottom, 0.5f)));
  const float top_y = centre.y - radius;
  for (int k = 0; k <= SEGMENTS; ++k) {
    const float a = 2.0f * std::numbers::pi_v<float> * static_cast<float>(k) / SEGMENTS;
    const ImVec2 p(centre.x + radius * std::cos(a), centre.y + radius * std::sin(a));
    // f is 0 at the top, 1 at the bottom and 0.5 at the sides. A zero radius uses top.
    const float f = radius > 0.0f ? std::clamp((p.y - top_y) / (2.0f * radius), 0.0f, 1.0f) : 0.0f;
    write_vtx(dl, p, to_imgui(lerp_color(top, bottom, f)));
  }
  for (int k = 1; k <= SEGMENTS; ++k) {
    dl->PrimWriteIdx(base);
    dl->PrimWriteIdx(static_cast<ImDrawIdx>(base + k));
    dl->PrimWriteIdx(static_cast<ImDrawIdx>(base + k + 1));
  }
}

Response sparkline(float width, float height, std::span<const SparkSeries> series) {
  Response r = allocate(ImVec2(width, height), Sense::Hover, 0);
  if (!r.visible) return r;
  // The scale starts at 1, so small or all-zero series don't fill the height. NaN is left out of
  // the scale and drawn as 0.
  double top = 1.0;
  for (const SparkSeries& s : series)
    for (double v : s.values)
      if (!std::isnan(v)) top = std::max(top, v);
  const ImRect& R = r.rect;
  ImDrawList* dl = painter();
  std::vector<ImVec2> pts;
  for (const SparkSeries& s : series) {
    const std::size_t n = s.values.size();
    if (n < 2) continue;
    pts.clear();
    for (std::size_t j = 0; j < n; ++j) {
      const double v = std::isnan(s.values[j]) ? 0.0 : s.values[j];
      const float x = R.Min.x + static_cast<float>(j) * R.GetWidth() / static_cast<float>(n - 1);
      // With height 30 and top 10, the value 5 sits (30-2)·0.5 = 14 above the bottom. Points
      // spread evenly across the full width.
      const float y = R.Max.y - static_cast<float>(v / top) * (R.GetHeight() - 2.0f);
      pts.emplace_back(x, y);
    }
    const Color area = color_with_alpha(s.color, 0.28f);
    const ImU32 col_top = to_imgui(area);
    const ImU32 col_bottom = to_imgui_clear(area);
    const auto count = static_cast<int>(n);
    dl->PrimReserve(6 * (count - 1), 2 * count);
    const auto base = static_cast<ImDrawIdx>(dl->_VtxCurrentIdx);
    // Each point adds a vertex on the line (2j) and one on the bottom edge below it (2j+1).
    // Neighbouring pairs form triangles 0-1-3 and 0-3-2, fading from 0.28 alpha to clear.
    for (const ImVec2& p : pts) {
      write_vtx(dl, p, col_top);
      write_vtx(dl, ImVec2(p.x, R.Max.y), col_bottom);
    }
    for (int j = 0; j + 1 < count; ++j) {
      const auto a = static_cast<ImDrawIdx>(base + 2 * j);
      for (int k : {0, 1, 3, 0, 3, 2}) dl->PrimWriteIdx(static_cast<ImDrawIdx>(a + k));
    }
    dl->AddPolyline(pts.data(), count, to_imgui(s.color), ImDrawFlags_None, 1.5f);
  }
  return r;
}

}  // namespace mireloft
