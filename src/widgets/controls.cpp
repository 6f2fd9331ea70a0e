/*
 * Hand-painted controls over the kit's layout: a switch and a check box that flip a bool, a
 * stepper for a bounded count, and a segmented picker that reports a clicked segment. Each control
 * reserves its rectangle through allocate(), reads the pointer from the returned Response, and
 * paints only while that rectangle is visible. The switch and the check box blend their look
 * through animate_bool, keyed by the widget Id. The stepper's and the segments' buttons hash their
 * Ids from the enclosing ID, the frame's position and an index, so instances at different places
 * stay apart.
 */
#include "widgets/controls.h"

#include <cmath>
#include <string>

#include "theme/anim.h"
#include "theme/icons.h"

namespace mireloft {

Response toggle_switch(std::string_view id, bool& on) {
  // Hashing the begin and end of the view means `id` does not need to be NUL-terminated.
  const ImGuiID wid = ImGui::GetID(id.data(), id.data() + id.size());
  // The track is 40 by 22, and its corner radius of 11 is half its height, so the ends are round
  // and the knob inset of 11 below centres the knob in them.
  Response r = allocate(ImVec2(40.0f, 22.0f), Sense::Click, wid);
  if (r.clicked) {
    on = !on;
    r.changed = true;
    ImGui::MarkItemEdited(wid);
  }
  // t blends the track colour and the knob position between the off look (t = 0) and the on look
  // (t = 1).
  const float t = animate_bool(wid, on, 0.15f);
  if (r.visible) {
    const Palette& p = palette_for();
    ImDrawList* dl = painter();
    fill_rect(dl, r.rect, 11.0f, lerp_color(p.border_strong, p.accent, t));
    const float cy = r.rect.GetCenter().y;
    // The knob centre slides from 11 inside the left edge to 11 inside the right edge: on a track
    // starting at x 0, t = 0.5 gives 11 * 0.5 + 29 * 0.5 = 20, the middle.
    const float x = (r.rect.Min.x + 11.0f) * (1.0f - t) + (r.rect.Max.x - 11.0f) * t;
    // A slightly larger, faint dark disc half a point lower acts as the white knob's shadow.
    fill_circle(dl, ImVec2(x, cy + 0.5f), 8.5f, black_alpha(30));
    fill_circle(dl, ImVec2(x, cy), 8.0f, WHITE);
  }
  hand_cursor_if(r.hovered);
  return r;
}

Response checkbox(std::string_view id, bool& checked) {
  const ImGuiID wid = ImGui::GetID(id.data(), id.data() + id.size());
  Response r = allocate(ImVec2(18.0f, 18.0f), Sense::Click, wid);
  if (r.clicked) {
    checked = !checked;
    r.changed = true;
    ImGui::MarkItemEdited(wid);
  }
  const float t = animate_bool(wid, checked, 0.1f);
  if (r.visible) {
    const Palette& p = palette_for();
    ImDrawList* dl = painter();
    fill_rect(dl, r.rect, 5.0f, lerp_color(p.surface, p.accent, t));
    const Color base = r.hovered ? p.accent : p.border_strong;
    stroke_rect_inside(dl, r.rect, 5.0f, 1.5f, lerp_color(base, p.accent, t));
    // The check glyph is skipped while almost unchecked, and its alpha follows t, so it fades in
    // and out with the fill.
    if (t > 0.05f)
      paint_text_centered(dl, r.rect.GetCenter(), icon::CHECK, FontRef{12.0f, FontFamily::IconsFill},
                          color_with_alpha(WHITE, t));
  }
  hand_cursor_if(r.hovered);
  return r;
}

bool stepper(std::uint64_t& count, std::uint64_t lower, std::uint64_t upper) {
  // The frame only senses hover, with Id 0. When it is not visible, the buttons are never sensed,
  // so the count cannot change.
  const Response frame = allocate(ImVec2(118.0f, 34.0f), Sense::Hover, 0);
  if (!frame.visible) return false;
  const Palette& p = palette_for();
  ImDrawList* dl = painter();
  const ImRect& R = frame.rect;
  fill_rect(dl, R, 10.0f, p.raised);
  stroke_rect_inside(dl, R, 10.0f, 1.0f, p.border);
  bool changed = false;
  const ImGuiID base = id_with(ui_id(), "step");
  // The minus square takes the left 34 points of the 118-wide frame and the plus square the right
  // 34, which leaves the middle for the count.
  for (const int step : {-1, 1}) {
    const ImRect sq =
        step < 0 ? ImRect(R.Min, ImVec2(R.Min.x + 34.0f, R.Max.y)) : ImRect(ImVec2(R.Max.x - 34.0f, R.Min.y), R.Max);
    // usable also guards the arithmetic. Decreasing needs count > lower, so count is at least 1;
    // increasing needs count < upper, so count + 1 cannot wrap. A count that starts inside [lower,
    // upper] stays inside it.
    const bool usable = step < 0 ? count > lower : count < upper;
    // The Id mixes the frame's whole-pixel left and top with the step, so each button differs from
    // its sibling and from a stepper at another place.
    ImGuiID id = id_with(base, static_cast<std::int64_t>(std::floor(R.Min.x)));
    id = id_with(id, static_cast<std::int64_t>(std::floor(R.Min.y)));
    id = id_with(id, static_cast<std::int64_t>(step));
    const Response b = interact(sq, id, Sense::Click);
    if (usable && b.hovered) {
      const ImRect hi(ImVec2(sq.Min.x + 3.0f, sq.Min.y + 3.0f), ImVec2(sq.Max.x - 3.0f, sq.Max.y - 3.0f));
      fill_rect(dl, hi, 7.0f, color_with_alpha(p.border, 0.8f));
      hand_cursor_if(true);
    }
    paint_text_centered(dl, sq.GetCenter(), step < 0 ? icon::MINUS : icon::PLUS, FontRef{15.0f, FontFamily::Icons},
                        usable ? p.text : p.text_faint);
    if (usable && b.clicked) {
      count = step < 0 ? count - 1 : count + 1;
      changed = true;
    }
  }
  // The count is painted after the buttons are handled, so a click shows its new value in the same
  // frame.
  paint_text_centered(dl, R.GetCenter(), std::to_string(count), FontRef{14.0f, FontFamily::SemiBold}, p.text);
  return changed;
}

std::optional<std::size_t> segmented_index(std::span<const std::string_view> labels,
                                           std::optional<std::size_t> selected) {
  // Every label is measured first because the frame width depends on all of them: 6 for the
  // 3-point inset on each side, plus each label's width plus 26. Labels 40 and 60 wide give 6 + 66
  // + 86 = 158.
  std::vector<Galley> galleys;
  galleys.reserve(labels.size());
  float total = 6.0f;
  for (std::string_view l : labels) {
    galleys.push_back(layout_text(l, FontFamily::Medium));
    total += galleys.back().size.x + 26.0f;
  }
  const Response frame = allocate(ImVec2(total, 34.0f), Sense::Hover, 0);
  // A frame outside the clip senses nothing, so a click cannot land while it is scrolled out.
  if (!frame.visible) return std::nullopt;
  const Palette& p = palette_for();
  ImDrawList* dl = painter();
  const ImRect& R = frame.rect;
  fill_rect(dl, R, 10.0f, p.raised);
  stroke_rect_inside(dl, R, 10.0f, 1.0f, p.border);
  std::optional<std::size_t> result;
  const ImGuiID base = id_with(ui_id(), "seg");
  const auto left = static_cast<std::int64_t>(std::floor(R.Min.x));
  float x = R.Min.x + 3.0f;
  for (std::size_t i = 0; i < galleys.size(); ++i) {
    const float w = galleys[i].size.x + 26.0f;
    const ImRect seg(ImVec2(x, R.Min.y + 3.0f), ImVec2(x + w, R.Max.y - 3.0f));
    x += w;
    // Each segment's Id joins its index and the frame's whole-pixel left edge under the enclosing
    // ID.
    const ImGuiID id = id_with(id_with(base, static_cast<std::int64_t>(i)), left);
    const Response r = interact(seg, id, Sense::Click);
    hand_cursor_if(r.hovered);
    // An empty optional never equals an index, so when the value matches no option no segment is
    // highlighted.
    const bool is_selected = selected == i;
    if (is_selected) {
      const ImRect shadow(ImVec2(seg.Min.x, seg.Min.y + 1.0f), ImVec2(seg.Max.x, seg.Max.y + 1.0f));
      fill_rect(dl, shadow, 8.0f, black_alpha(p.dark ? 60 : 14));
      fill_rect(dl, seg, 8.0f, p.dark ? p.border_strong : p.surface);
    } else if (r.hovered) {
      fill_rect(dl, seg, 8.0f, color_with_alpha(p.border, 0.6f));
    }
    paint_galley_centered(dl, seg.GetCenter(), galleys[i], is_selected ? p.text : p.text_muted);
    // Clicking the segment that is already selected returns nothing, so callers see only real
    // changes.
    if (r.clicked && !is_selected) result = i;
  }
  return result;
}

}  // namespace mireloft
