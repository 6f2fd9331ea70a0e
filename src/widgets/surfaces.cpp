/*
 * Draws the kit's composite widgets: sidebar entries, page headers, empty-list pictures, stat
 * cards, error banners, breadcrumb steps, avatars, and text jobs led by an icon glyph. Most of
 * them reserve their box through allocate, skip painting when it is not visible, and paint on
 * painter()'s draw list with palette_for() colours. Hover, selection and grow-in amounts come from
 * animate_bool and animate_bool_from under IDs built from the widget's texts, so they follow an
 * entry rather than its place. nav_item and breadcrumb_item take their IDs from id_of_texts and
 * show the hand cursor while hovered.
 */
#include "widgets/surfaces.h"

#include <algorithm>
#include <string>

#include "theme/anim.h"
#include "theme/icons.h"
#include "util/text.h"
#include "widgets/paint.h"
#include "widgets/text_utils.h"
#include "widgets/tooltip.h"
#include "widgets/view_parts.h"

namespace mireloft {
namespace {

// The light tone an entry's text moves toward on hover, and the tint of an unselected badge.
constexpr Color NAV_LIGHT = rgb_hex(0xE6EBF4);

// The 0x1f separator keeps ("ab", "c") and ("a", "bc") apart; the ID is hashed in the current ID
// scope.
ImGuiID id_of_texts(std::string_view a, std::string_view b) {
  std::string key(a);
  key.push_back('\x1f');
  key.append(b);
  return ImGui::GetID(key.data(), key.data() + key.size());
}

// Places the next item so that an item of `width` is centred in the available width.
void centre_next(float start_x, float avail, float width) {
  // Clamped at zero, so an item wider than the room starts at start_x, not left of it; the
  // cursor's y is kept.
  ImGui::SetCursorScreenPos(ImVec2(start_x + std::max((avail - width) * 0.5f, 0.0f), ImGui::GetCursorScreenPos().y));
}

}  // namespace

Response nav_item(std::string_view glyph, std::string_view label, std::optional<std::string_view> badge,
                  bool selected) {
  const ImGuiID id = id_of_texts(glyph, label);
  // A full-width 40-point row with an ID, so a click is tracked on the same entry from frame to
  // frame.
  Response r = allocate(ImVec2(std::max(available_width(), 0.0f), 40.0f), Sense::Click, id);
  // Hover fades in 0.12 s and selection in 0.15 s, each under its own suffix of the entry's ID.
  const float h = animate_bool(id_with(id, "h"), r.hovered, 0.12f);
  const float s = animate_bool(id_with(id, "s"), selected, 0.15f);
  if (r.visible) {
    const Palette& p = palette_for();
    ImDrawList* dl = painter();
    const ImRect& R = r.rect;
    const float cy = R.GetCenter().y;
    // The hover wash fades as selection grows, so a selected entry shows none; h = 1 and s = 0.5
    // give 0.5.
    const float wash = (1.0f - s) * h;
    if (wash > 0.0f) fill_rect(dl, R, 10.0f, color_with_alpha(p.sidebar_item, wash));
    // Muted text turns lighter with hover, then whiter with selection.
    const Color c = lerp_color(lerp_color(p.sidebar_muted, NAV_LIGHT, h), WHITE, s);
    const Galley ig = galley(glyph, FontRef{19.0f, selected ? FontFamily::IconsFill : FontFamily::Icons});
    const Galley lg = galley(label, FontRef{14.0f, FontFamily::Medium});
    const float label_top = cy - lg.size.y * 0.5f;
    // The icon is centred on x = 26, moving up to 2 points right as hover grows.
    paint_galley(dl, ImVec2(R.Min.x + 26.0f + 2.0f * h - ig.size.x * 0.5f, icon_top_beside(ig, lg, label_top)), ig, c);
    paint_galley(dl, ImVec2(R.Min.x + 46.0f, label_top), lg, c);
    if (badge) {
      const Galley bg = galley(*badge, FontRef{11.5f, FontFamily::SemiBold});
      // Six points of padding each side and at least 22 wide, so a short count stays round: an
      // 8-point text gives 20, drawn as 22.
      const float w = std::max(bg.size.x + 12.0f, 22.0f);
      const ImRect pill(ImVec2(R.Max.x - 12.0f - w, cy - 10.0f), ImVec2(R.Max.x - 12.0f, cy + 10.0f));
      fill_rect(dl, pill, 10.0f, selected ? p.accent : with_alpha_byte(NAV_LIGHT, 30));
      paint_galley_centered(dl, pill.GetCenter(), bg, WHITE);
    }
  }
  hand_cursor_if(r.hovered);
  return r;
}

void page_header(std::string_view title, std::string_view subtitle) {
  const Palette& p = palette_for();
  ImGui::BeginGroup();
  // Only the vertical spacing is narrowed, to 2 points between title and subtitle; the group makes
  // both one item for the layout that follows.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 2.0f));
  label(title, FontRef{23.0f, FontFamily::SemiBold}, p.text);
  if (!subtitle.empty()) label(subtitle, FontRef{13.0f, FontFamily::Proportional}, p.text_muted);
  ImGui::PopStyleVar();
  ImGui::EndGroup();
}

void empty_state(std::string_view glyph, std::string_view title, std::string_view body) {
  const Palette& p = palette_for();
  add_space(36.0f);
  const float start_x = ImGui::GetCursorScreenPos().x;
  const float avail = available_width();
  centre_next(start_x, avail, 72.0f);
  const Response pic = allocate(ImVec2(72.0f, 72.0f), Sense::Hover, 0);
  // Starts from false and runs to true once, keyed by the glyph under "empty", so a state with
  // another glyph grows in again.
  const float t = animate_bool_from(id_with(id_of("empty"), glyph), true, 0.45f, false);
  // The clamps below keep the radius non-negative, the ring's alpha in 0..1 and the font size
  // above zero, whatever v is.
  const float v = ease_out_back(t);
  if (pic.visible) {
    ImDrawList* dl = painter();
    const ImVec2 c = pic.rect.GetCenter();
    fill_circle(dl, c, 36.0f * std::max(v, 0.0f), p.accent_soft);
    const Color ring = color_with_alpha(p.accent, std::clamp(0.12f * v, 0.0f, 1.0f));
    // No ring while its alpha byte is still zero.
    if (ring.a > 0) dl->AddCircle(c, 36.0f + 8.0f * v, to_imgui(ring), 0, 1.0f);
    paint_text_centered(dl, c, glyph, FontRef{32.0f * std::max(v, 0.01f), FontFamily::Icons}, p.accent);
  }
  add_space(10.0f);
  const FontRef title_font{16.0f, FontFamily::SemiBold};
  const FontRef body_font{13.0f, FontFamily::Proportional};
  // centre_next moved the cursor's x, so each line starts again from start_x; the last reset
  // leaves the cursor there for what follows.
  ImGui::SetCursorScreenPos(ImVec2(start_x, ImGui::GetCursorScreenPos().y));
  centre_next(start_x, avail, galley(title, title_font).size.x);
  label(title, title_font, p.text);
  ImGui::SetCursorScreenPos(ImVec2(start_x, ImGui::GetCursorScreenPos().y));
  centre_next(start_x, avail, galley(body, body_font).size.x);
  label(body, body_font, p.text_muted);
  ImGui::SetCursorScreenPos(ImVec2(start_x, ImGui::GetCursorScreenPos().y));
}

void stat_card(std::string_view glyph, std::string_view value, std::string_view label_text, Color tint) {
  const Palette& p = palette_for();
  FrameScope frame(FrameStyle{p.surface, Stroke{1.0f, p.border}, 14.0f, 16.0f, 16.0f, 14.0f, 14.0f,
                              Shadow{ImVec2(0.0f, 2.0f), 10.0f, 0.0f, black_alpha(p.dark ? 40 : 9)}, true});
  // One row: the tile, 4 points on top of the item spacing, then the value over its label,
  // all centred on the row's height.
  // In a narrow card (a small window, a long language) the texts are cut with an
  // ellipsis, the whole label in a tooltip, rather than laid out past the card.
  const float gap = ImGui::GetStyle().ItemSpacing.x + 4.0f;
  // Room beside the 40-point tile and the gap, at least 1 so fitting never gets a negative width.
  const float room = std::max(available_width() - 40.0f - gap, 1.0f);
  const FontRef value_font{19.0f, FontFamily::SemiBold};
  const FontRef label_font{12.0f, FontFamily::Proportional};
  const Galley vg = galley(fit_with_ellipsis(value, value_font, room), value_font);
  const std::string shown_label = fit_with_ellipsis(label_text, label_font, room);
  const Galley lg = galley(shown_label, label_font);
  const float col_h = vg.size.y + lg.size.y;
  // Never shorter than the 40-point tile.
  const float row_h = std::max(40.0f, col_h);
  const Response row = allocate(ImVec2(std::max(available_width(), 1.0f), row_h), Sense::Hover, 0);
  if (!row.visible) return;
  // Only a cut label gets the tooltip; a cut value has none.
  if (row.hovered && shown_label != label_text) tooltip_for(row.rect, label_text);
  ImDrawList* dl = painter();
  const float cy = row.rect.GetCenter().y;
  const ImRect tile(ImVec2(row.rect.Min.x, cy - 20.0f), ImVec2(row.rect.Min.x + 40.0f, cy + 20.0f));
  fill_rect(dl, tile, 12.0f, with_alpha_byte(tint, p.dark ? 51 : 30));
  // The glyph uses the tint fully opaque, while the tile behind it uses alpha 30, or 51 on dark.
  paint_text_centered(dl, tile.GetCenter(), glyph, FontRef{20.0f, FontFamily::IconsFill},
                      Color{tint.r, tint.g, tint.b, 255});
  const float x = tile.Max.x + gap;
  // Value and label are stacked as one column centred on cy.
  paint_galley(dl, ImVec2(x, cy - col_h * 0.5f), vg, p.text);
  paint_galley(dl, ImVec2(x, cy - col_h * 0.5f + vg.size.y), lg, p.text_muted);
}

void tinted_banner(std::string_view message) {
  const Palette& p = palette_for();
  FrameScope frame(FrameStyle{p.danger_soft, Stroke{}, 9.0f, 12.0f, 12.0f, 9.0f, 9.0f, Shadow{}, true});
  const Galley ig = galley(icon::WARNING_CIRCLE, FontRef{16.0f, FontFamily::IconsFill});
  const Galley mg = galley(message, FontRef{13.0f, FontFamily::Medium});
  const float gap = ImGui::GetStyle().ItemSpacing.x;
  const float h = std::max(ig.size.y, mg.size.y);
  // As wide as icon, gap and message, as high as the taller of icon and message.
  const Response row = allocate(ImVec2(ig.size.x + gap + mg.size.x, h), Sense::Hover, 0);
  if (!row.visible) return;
  ImDrawList* dl = painter();
  const float cy = row.rect.GetCenter().y;
  const float message_top = cy - mg.size.y * 0.5f;
  paint_galley(dl, ImVec2(row.rect.Min.x, icon_top_beside(ig, mg, message_top)), ig, p.danger);
  paint_galley(dl, ImVec2(row.rect.Min.x + ig.size.x + gap, message_top), mg, p.danger);
}

Response breadcrumb_item(std::string_view glyph, std::string_view text, bool current) {
  const Palette& p = palette_for();
  // Glyph and text are joined so icon_text can split the glyph off as the first code point and
  // draw it in the icon font.
  std::string shown(glyph);
  shown.append(text);
  const TextJob job =
      icon_text(shown, 13.5f, current ? FontFamily::SemiBold : FontFamily::Medium, current ? p.text : p.text_muted);
  // The ID comes from the step's texts, not its place in the path.
  Response r = allocate(job.size(), Sense::Click, id_of_texts(glyph, text));
  if (r.visible) {
    ImDrawList* dl = painter();
    job.paint(dl, r.rect.Min);
    // Only a hovered step that is not the current one gets the underline along its bottom edge.
    if (!current && r.hovered) line_segment(dl, ImVec2(r.rect.Min.x, r.rect.Max.y), r.rect.Max, 1.0f, p.text_muted);
  }
  hand_cursor_if(r.hovered);
  return r;
}

Response avatar(std::string_view name, float size) {
  Response r = allocate(ImVec2(size, size), Sense::Hover, 0);
  if (!r.visible) return r;
  const Palette& p = palette_for();
  ImDrawList* dl = painter();
  const ImVec2 c = r.rect.GetCenter();
  circle_mesh(dl, c, size * 0.5f, p.accent, p.violet);
  // The first two letters or digits, upper-cased afterwards: "ada lovelace" gives "AD";
  // upper-casing can lengthen them, as ß becomes SS.
  const std::string letters = to_upper_unicode(initials(name, 2));
  // A name with no letter or digit shows the circle alone.
  if (!letters.empty()) paint_text_centered(dl, c, letters, FontRef{0.38f * size, FontFamily::SemiBold}, WHITE);
  return r;
}

TextJob icon_text(std::string_view text, float size, FontFamily family, Color color) {
  TextJob job;
  const std::vector<char32_t> chars = decode_utf8(text);
  // Only the first code point is tested; any later glyphs stay in the plain text.
  if (!chars.empty() && is_private_use(chars.front())) {
    std::string glyph;
    append_utf8(glyph, chars.front());
    job.sections.push_back(TextSection{glyph, FontRef{size + 1.5f, FontFamily::Icons}, color, 0.0f});
    // The rest is sliced after the glyph's encoded byte length.
    const std::string_view rest = text.substr(glyph.size());
    // The 6-point gap comes with the rest; a glyph alone has no trailing section.
    if (!rest.empty()) job.sections.push_back(TextSection{std::string(rest), FontRef{size, family}, color, 6.0f});
    return job;
  }
  job.sections.push_back(TextSection{std::string(text), FontRef{size, family}, color, 0.0f});
  return job;
}

}  // namespace mireloft
