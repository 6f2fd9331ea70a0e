/*
 * Draws the sidebar in two passes within a frame. The bottom block (the update notice when
 * visible, the speed card and the account card) is drawn first and pinned to the window's bottom
 * using the height stored on the previous frame. The cursor then returns to the top for the
 * header, the section label and the navigation. The navigation paints a gliding highlight under
 * the current entry before the entries and applies a click only after all entries are drawn. The
 * cards share the rounded, full-width frame from card_style.
 */
#include "app/shell/sidebar_ui.h"

#include <algorithm>
#include <vector>

#include "app/shell/sidebar.h"
#include "app/state/aggregates.h"
#include "i18n/strings.h"
#include "theme/anim.h"
#include "theme/icons.h"
#include "theme/kit.h"
#include "util/format.h"
#include "widgets/buttons.h"
#include "widgets/logo.h"
#include "widgets/paint.h"
#include "widgets/row_layout.h"
#include "widgets/surfaces.h"
#include "widgets/view_parts.h"

namespace mireloft::app {

namespace {

// The label is a pointer to a Strings member, so the text is read from app.strings at draw time.
// kEntries is drawn in this order, top to bottom.
struct NavEntry {
  Tab tab;
  std::string_view glyph;
  std::string_view Strings::*label;
};
constexpr NavEntry kEntries[] = {
    {Tab::Downloads, icon::DOWNLOAD_SIMPLE, &Strings::tab_downloads},
    {Tab::Uploads, icon::UPLOAD_SIMPLE, &Strings::tab_uploads},
    {Tab::Files, icon::FOLDER_SIMPLE, &Strings::tab_files},
    {Tab::Remote, icon::LINK_SIMPLE, &Strings::tab_remote},
    {Tab::Settings, icon::GEAR_SIX, &Strings::tab_settings},
};

float item_gap() { return ImGui::GetStyle().ItemSpacing.x; }

// The 32 pt logo and the name-over-tagline block are both centred on a row at least 32 pt tall. A
// 36 pt block gives a 36 pt row and puts the logo 2 pt down.
void header(const ClientApp& app, const Palette& p) {
  const Galley name = galley("Mireloft", FontRef{17.0f, FontFamily::SemiBold});
  const Galley tagline = galley(app.strings->app_tagline, FontRef{11.5f, FontFamily::Proportional});
  const float block_h = name.size.y + tagline.size.y;
  const float row_h = std::max(32.0f, block_h);
  const ImVec2 row = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(row.x + 4.0f, row.y + (row_h - 32.0f) * 0.5f));
  logo_mark(app.logo, 32.0f);
  // The text starts after a 4 pt inset, the 32 pt logo, the item gap and 2 pt more.
  const float x = row.x + 4.0f + 32.0f + item_gap() + 2.0f;
  const float y = row.y + (row_h - block_h) * 0.5f;
  paint_galley(painter(), ImVec2(x, y), name, p.sidebar_text);
  paint_galley(painter(), ImVec2(x, y + name.size.y), tagline, p.sidebar_muted);
  // The row is closed at the wider of the two text lines.
  close_row(row, x + std::max(name.size.x, tagline.size.x) - row.x, row_h);
}

void navigation(ClientApp& app, const Palette& p) {
  const TransferCounts& downloads = app.transfers.downloads.counts;
  const TransferCounts& uploads = app.transfers.uploads.counts;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(item_gap(), 3.0f));
  // The highlight glides under the current entry; it is painted before the entries.
  const ImVec2 top = ImGui::GetCursorScreenPos();
  const float width = available_width();
  // animate_value, keyed by "nav-selection", moves the highlight toward the current tab's offset
  // instead of jumping there.
  const float y = top.y + animate_value(ImGui::GetID("nav-selection"), nav_highlight_offset(app.tab), 0.24f);
  ImDrawList* dl = painter();
  // The 40 pt highlight plus the 3 pt spacing set above matches the 43 pt step of
  // nav_highlight_offset.
  fill_rect(dl, ImRect(ImVec2(top.x, y), ImVec2(top.x + width, y + 40.0f)), 10.0f, with_alpha_byte(p.accent, 61));
  // An 18 pt accent bar, 3 pt wide, sits centred in the 40 pt highlight, from 11 to 29.
  fill_rect(dl, ImRect(ImVec2(top.x, y + 11.0f), ImVec2(top.x + 3.0f, y + 29.0f)), 2.0f, p.accent_hover);
  std::optional<Tab> clicked;
  for (const NavEntry& e : kEntries) {
    std::optional<std::string> badge;
    if (e.tab == Tab::Downloads) badge = transfer_badge(downloads);
    if (e.tab == Tab::Uploads) badge = transfer_badge(uploads);
    std::optional<std::string_view> badge_text;
    // The string stays in badge while badge_text views it.
    if (badge) badge_text = *badge;
    if (nav_item(e.glyph, app.strings->*e.label, badge_text, e.tab == app.tab).clicked) clicked = e.tab;
  }
  ImGui::PopStyleVar();
  // Applied after the loop, so every entry in this frame is drawn against the same current tab.
  if (clicked) switch_tab(app, *clicked);
}

FrameStyle card_style(Color fill, float margin) {
  FrameStyle s;
  s.fill = fill;
  s.corner_radius = 12.0f;
  s.margin_left = s.margin_right = s.margin_top = s.margin_bottom = margin;
  s.fill_width = true;
  return s;
}

void update_notice(ClientApp& app, const Palette& p) {
  // update_notice is called only when update_notice_visible holds, which requires app.update.
  const Release& release = *app.update;
  FrameStyle style = card_style(with_alpha_byte(p.accent, 56), 12.0f);
  style.stroke = Stroke{1.0f, with_alpha_byte(p.accent, 114)};
  FrameScope frame(style);
  {
    const Galley glyph = galley(icon::SPARKLE, FontRef{16.0f, FontFamily::IconsFill});
    const std::string text = fill_placeholders(app.strings->update_short, {{"v", release.version}});
    const FontRef text_font{12.5f, FontFamily::Medium};
    // The text wraps in the width left after the glyph and the gap, clamped to 1.
    const float wrap = std::max(available_width() - glyph.size.x - item_gap(), 1.0f);
    const ImVec2 text_size = wrapped_size(text, text_font, wrap);
    const float row_h = std::max(glyph.size.y, text_size.y);
    const ImVec2 row = ImGui::GetCursorScreenPos();
    paint_galley(painter(), ImVec2(row.x, row.y + (row_h - glyph.size.y) * 0.5f), glyph, p.accent_hover);
    ImGui::SetCursorScreenPos(ImVec2(row.x + glyph.size.x + item_gap(), row.y + (row_h - text_size.y) * 0.5f));
    wrapped_label(text, text_font, p.sidebar_text, wrap);
    close_row(row, glyph.size.x + item_gap() + text_size.x, row_h);
  }
  {
    const ImVec2 row = ImGui::GetCursorScreenPos();
    if (button(ButtonKind::Primary, icon::DOWNLOAD_SIMPLE, app.strings->update_btn, 0.0f, 28.0f).clicked) {
      app.open_web_address(release.url);
    }
    const float button_right = ImGui::GetItemRectMax().x;
    const FontRef later_font{12.0f, FontFamily::Medium};
    const float later_h = galley(app.strings->later, later_font).size.y;
    // The "later" link sits right of the button, found from its item rect, and is centred
    // vertically in the 28 pt button row.
    ImGui::SetCursorScreenPos(ImVec2(button_right + item_gap(), row.y + (28.0f - later_h) * 0.5f));
    const bool later = link_label(app.strings->later, later_font, p.sidebar_muted).clicked;
    close_row(row, ImGui::GetItemRectMax().x - row.x, 28.0f);
    // Skipping saves the config, so the notice no longer shows on the next frame.
    if (later) skip_update(app);
  }
}

// Shows the current download and upload speeds as arrow-and-value pairs, with a sparkline of the
// speed history below.
void speed_card(const ClientApp& app, const Palette& p) {
  FrameScope frame(card_style(p.sidebar_item, 12.0f));
  const FontRef glyph_font{14.0f, FontFamily::Icons};
  const FontRef text_font{12.5f, FontFamily::Medium};
  const std::string down = format_speed(app.transfers.downloads.speed);
  const std::string up = format_speed(app.transfers.uploads.speed);
  const Galley parts[4] = {galley(icon::ARROW_LINE_DOWN, glyph_font), galley(down, text_font),
                           galley(icon::ARROW_LINE_UP, glyph_font), galley(up, text_font)};
  const Color colours[4] = {p.accent_hover, p.sidebar_text, p.success, p.sidebar_text};
  float row_h = 0.0f;
  for (const Galley& g : parts) row_h = std::max(row_h, g.size.y);
  const ImVec2 row = ImGui::GetCursorScreenPos();
  float x = row.x;
  for (int i = 0; i < 4; ++i) {
    // Each part after the first follows the gap, and the up arrow gets 6 pt more to separate the
    // two pairs. With an 8 pt gap, the second pair starts 14 pt after the first value.
    if (i > 0) x += item_gap() + (i == 2 ? 6.0f : 0.0f);
    paint_galley(painter(), ImVec2(x, row.y + (row_h - parts[i].size.y) * 0.5f), parts[i], colours[i]);
    x += parts[i].size.x;
  }
  close_row(row, x - row.x, row_h);
  std::vector<double> downloads;
  std::vector<double> uploads;
  downloads.reserve(app.speed_history.size());
  uploads.reserve(app.speed_history.size());
  // The history pairs are split into two series, downloads first in each pair and uploads second.
  for (const auto& [d, u] : app.speed_history) {
    downloads.push_back(d);
    uploads.push_back(u);
  }
  const SparkSeries series[2] = {{uploads, p.success}, {downloads, p.accent_hover}};
  sparkline(available_width(), 34.0f, series);
}

void account_card(ClientApp& app, const Palette& p) {
  FrameScope frame(card_style(p.sidebar_item, 10.0f));
  const ImVec2 row = ImGui::GetCursorScreenPos();
  const float width = available_width();
  constexpr float kRow = 34.0f;
  avatar(app.user.username, kRow);
  const FontRef name_font{13.5f, FontFamily::Medium};
  const float name_x = row.x + kRow + item_gap();
  // The name leaves 34 pt for the 30 pt sign-out button. A 188 pt width with an 8 pt gap gives 188
  // − 34 − 8 − 34 = 112 pt for the name.
  const float name_width = std::max(width - kRow - item_gap() - 34.0f, 0.0f);
  const Galley name = galley(fit_with_ellipsis(app.user.username, name_font, name_width), name_font);
  paint_galley(painter(), ImVec2(name_x, row.y + (kRow - name.size.y) * 0.5f), name, p.sidebar_text);
  ImGui::SetCursorScreenPos(ImVec2(row.x + width - 30.0f, row.y + (kRow - 30.0f) * 0.5f));
  const bool sign_out = icon_button(icon::SIGN_OUT, app.strings->sign_out, p.sidebar_muted).clicked;
  close_row(row, width, kRow);
  // The sign-out is applied after the row is closed.
  if (sign_out) app.sign_out(std::nullopt);
}

}  // namespace

void sidebar_ui(ClientApp& app) {
  const Palette& p = palette_for();
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float bottom = ImGui::GetWindowPos().y + ImGui::GetWindowSize().y;

  // The bottom block sits against the sidebar's bottom edge; its height is known
  // after it is laid out, so it is placed by the height of the frame before.
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID height_id = ImGui::GetID("sidebar-bottom");
  // On the first frame the stored height is 0, so the block starts at the bottom edge. It is
  // placed right on the next frame.
  const float last_height = storage->GetFloat(height_id, 0.0f);
  ImGui::SetCursorScreenPos(ImVec2(origin.x, bottom - last_height));
  ImGui::PushID("sidebar-bottom");
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(item_gap(), 10.0f));
  ImGui::BeginGroup();
  if (update_notice_visible(app)) update_notice(app, p);
  speed_card(app, p);
  account_card(app, p);
  ImGui::EndGroup();
  ImGui::PopStyleVar();
  ImGui::PopID();
  // This is the group's height, read as the last item after EndGroup.
  const float height = ImGui::GetItemRectSize().y;
  // When the height changes, it is stored and a redraw is requested, so a misplaced block is
  // corrected on the next frame.
  if (height != last_height) {
    storage->SetFloat(height_id, height);
    request_redraw();
  }

  // The top part, from the top down.
  ImGui::SetCursorScreenPos(origin);
  header(app, p);
  add_space(22.0f);
  label(app.strings->nav_section, FontRef{11.0f, FontFamily::SemiBold}, with_alpha_byte(p.sidebar_muted, 204));
  add_space(2.0f);
  navigation(app, p);
}

}  // namespace mireloft::app
