/*
 * Draws push buttons in four looks and square icon buttons, each taking its ImGui Id from its
 * glyph and label text. A button measures its glyph and label, allocates the space, animates a
 * hover value t from 0 to 1, turns kind, t and pressed state into fill, stroke and text colours,
 * then dims them when disabled. button_width repeats the same measurement for layout before
 * drawing and has to stay in step with button.
 */
#include "widgets/buttons.h"

#include <algorithm>
#include <string>

#include "theme/anim.h"
#include "widgets/tooltip.h"

namespace mireloft {
namespace {

constexpr float BUTTON_RADIUS = 9.0f;
constexpr float DISABLED_FACTOR = 0.45f;

ImGuiID widget_id(std::string_view a, std::string_view b) {
  std::string key;
  key.reserve(a.size() + b.size() + 1);
  // The 0x1F separator keeps ("ab","c") and ("a","bc") from giving the same key; the hash also
  // folds in the current ID stack.
  key.append(a).push_back('\x1f');
  key.append(b);
  return ImGui::GetID(key.data(), key.data() + key.size());
}

struct ButtonLook {
  Color fill;
  Color stroke;  // transparent: none
  Color text;
};

ButtonLook look_of(const Palette& p, ButtonKind kind, float t, bool pressed) {
  switch (kind) {
    case ButtonKind::Primary:
      return {pressed ? p.accent_pressed : lerp_color(p.accent, p.accent_hover, t), TRANSPARENT, WHITE};
    case ButtonKind::Secondary:
      // Pressing a Secondary button adds 0.6 to its blend, capped at 1, so a press shows even
      // without hover progress.
      return {lerp_color(p.surface, p.raised, pressed ? std::min(1.0f, t + 0.6f) : t),
              lerp_color(p.border, p.border_strong, t), p.text};
    case ButtonKind::Ghost:
      // The Ghost fill's alpha is 0.95·t, so it has no visible fill at rest.
      return {color_with_alpha(lerp_color(p.raised, p.border, 0.35f), 0.95f * t), TRANSPARENT,
              lerp_color(p.text_muted, p.text, t)};
    case ButtonKind::Danger: {
      Color pressed_fill = toward_black(p.danger, 0.15f);
      // Alpha is forced to full so the darkened pressed fill stays opaque.
      pressed_fill.a = 255;
      const Color fill = pressed ? pressed_fill : lerp_color(p.danger, toward_white(p.danger, 0.12f), t);
      return {fill, TRANSPARENT, WHITE};
    }
  }
  // Reached only for a kind value outside the four named ones.
  return {p.raised, TRANSPARENT, p.text};
}

}  // namespace

std::string_view shown_text(std::string_view label) {
  const auto cut = label.find("##");
  return cut == std::string_view::npos ? label : label.substr(0, cut);
}

Response button(ButtonKind kind, std::string_view icon, std::string_view label, float min_width, float height) {
  const std::string_view text = shown_text(label);
  const bool has_label = !text.empty();
  const bool has_icon = !icon.empty();
  const Galley label_g = has_label ? galley(text, FontRef{13.5f, FontFamily::Medium}) : Galley{};
  const Galley icon_g = has_icon ? galley(icon, FontRef{16.0f, FontFamily::Icons}) : Galley{};
  const float gap = has_label && has_icon ? 7.0f : 0.0f;
  const float content_w = label_g.size.x + icon_g.size.x + gap;
  const float pad = has_label ? 28.0f : 18.0f;
  // Never narrower than tall: a 40-point label with a 16-point icon gives 40 + 16 + 7 + 28 = 91.
  const float width = std::max({content_w + pad, min_width, height});

  // The Id uses the full label, "##" suffix included, so equal visible texts can still be told
  // apart.
  const ImGuiID id = widget_id(icon, label);
  Response r = allocate(ImVec2(width, height), Sense::Click, id);
  const bool enabled = r.enabled;
  const float t = std::clamp(animate_bool(id_with(id, "h"), r.hovered && enabled, 0.12f), 0.0f, 1.0f);
  if (r.visible) {
    const Palette& p = palette_for();
    const bool pressed = enabled && r.held;
    ButtonLook look = look_of(p, kind, t, pressed);
    ImDrawList* dl = painter();
    if (kind == ButtonKind::Primary && enabled) {
      // The glow is the button's rectangle moved 1.5 points down, painted first so it shows as a
      // soft edge under the bottom.
      const ImRect glow(ImVec2(r.rect.Min.x, r.rect.Min.y + 1.5f), ImVec2(r.rect.Max.x, r.rect.Max.y + 1.5f));
      fill_rect(dl, glow, BUTTON_RADIUS, color_with_alpha(p.accent, 0.18f + 0.12f * t));
    }
    if (!enabled) {
      look.fill = scale_color(look.fill, DISABLED_FACTOR);
      look.stroke = scale_color(look.stroke, DISABLED_FACTOR);
      look.text = scale_color(look.text, DISABLED_FACTOR);
    }
    fill_rect(dl, r.rect, BUTTON_RADIUS, look.fill);
    if (kind == ButtonKind::Secondary) stroke_rect_inside(dl, r.rect, BUTTON_RADIUS, 1.0f, look.stroke);
    // Icon and label are centred together as one block of width content_w.
    const float x0 = r.rect.GetCenter().x - content_w * 0.5f;
    const float cy = r.rect.GetCenter().y;
    const float label_top = cy - label_g.size.y * 0.5f;
    const float icon_top = has_label ? icon_top_beside(icon_g, label_g, label_top) : cy - icon_g.size.y * 0.5f;
    if (has_icon) paint_galley(dl, ImVec2(x0, icon_top), icon_g, look.text);
    if (has_label) paint_galley(dl, ImVec2(x0 + icon_g.size.x + gap, label_top), label_g, look.text);
  }
  hand_cursor_if(enabled && r.hovered);
  return r;
}

float button_width(std::string_view icon, std::string_view label, float height) {
  const std::string_view text = shown_text(label);
  const float label_w = text.empty() ? 0.0f : galley(text, FontRef{13.5f, FontFamily::Medium}).size.x;
  const float icon_w = icon.empty() ? 0.0f : galley(icon, FontRef{16.0f, FontFamily::Icons}).size.x;
  // Must match the fonts, gap and paddings in button; min_width is left for the caller to apply.
  const float gap = !text.empty() && !icon.empty() ? 7.0f : 0.0f;
  const float pad = text.empty() ? 18.0f : 28.0f;
  return std::max(label_w + icon_w + gap + pad, height);
}

Response icon_button(std::string_view glyph, std::string_view tooltip, std::optional<Color> tint) {
  // Two icon buttons with the same glyph and tooltip in one ID scope get the same Id.
  const ImGuiID id = widget_id(glyph, tooltip);
  Response r = allocate(ImVec2(30.0f, 30.0f), Sense::Click, id);
  const float t = animate_bool(id_with(id, "h"), r.hovered && r.enabled, 0.1f);
  if (r.visible) {
    const Palette& p = palette_for();
    Color fill;
    Color fg;
    if (tint) {
      fill = color_with_alpha(*tint, 0.12f * t);
      fg = *tint;
    } else {
      fill = color_with_alpha(lerp_color(p.raised, p.border, 0.6f), t);
      fg = lerp_color(p.text_muted, p.text, t);
    }
    // Disabled only dims the glyph; the fill already tends to zero because t rises only while
    // hovered and enabled.
    if (!r.enabled) fg = scale_color(fg, DISABLED_FACTOR);
    ImDrawList* dl = painter();
    fill_rect(dl, r.rect, 8.0f, fill);
    paint_text_centered(dl, r.rect.GetCenter(), glyph, FontRef{17.0f, FontFamily::Icons}, fg);
  }
  hand_cursor_if(r.enabled && r.hovered);
  item_tooltip(tooltip);
  return r;
}

}  // namespace mireloft
