/*
 * Draws the sign-in screen: an animated art panel on the left, clipped to its own rectangle, and a
 * card on the right that holds the password form or the second-factor form. The card shows the
 * code form whenever the form holds a challenge. Geometry, the entrance curve and every decision
 * on whether and what to send come from the login_form functions; this code only draws, and routes
 * clicks and Enter into them. Each card has its own animation key, and showing one card erases the
 * other's stored flag, so switching forms replays the entrance. The screen also asks for a redraw
 * at least every 0.033 seconds, so the art keeps moving without input.
 */
#include "app/login/login_ui.h"

#include <algorithm>
#include <cmath>

#include "app/login/login_form.h"
#include "i18n/strings.h"
#include "theme/anim.h"
#include "theme/icons.h"
#include "theme/kit.h"
#include "widgets/buttons.h"
#include "widgets/controls.h"
#include "widgets/inputs.h"
#include "widgets/logo.h"
#include "widgets/paint.h"
#include "widgets/surfaces.h"
#include "widgets/view_parts.h"

namespace mireloft::app {

namespace {

constexpr Color kArtTop = rgb_hex(0x0B1326);
constexpr Color kArtBottom = rgb_hex(0x174EA6);
constexpr std::string_view kPasswordCard = "form-pass";
constexpr std::string_view kCodeCard = "form-2fa";
constexpr std::string_view kUserHint = "name@example.com";

// The style's horizontal item spacing, used as the gap between a logo, tile or checkbox and the
// text beside it.
float item_gap() { return ImGui::GetStyle().ItemSpacing.x; }

// The soft circles, the rising dots and the gradient behind the art panel's text.
void art_background(const ImRect& art, bool dark) {
  ImDrawList* dl = painter();
  const float x0 = art.Min.x;
  const float y0 = art.Min.y;
  const float xa = art.Max.x;
  const float y1 = art.Max.y;
  // Every position in the panel is a function of this time and is recomputed each frame, so no
  // state is kept between frames.
  const auto t = static_cast<float>(ImGui::GetTime());
  gradient_rect(dl, art, kArtTop, kArtBottom);
  // Each circle drifts on a sine in x and a cosine in y at its own pair of rates, so the four
  // circles never move in step.
  fill_circle(dl, ImVec2(xa - 40.0f + 26.0f * std::sin(0.23f * t), y0 + 90.0f + 18.0f * std::cos(0.31f * t)), 150.0f,
              Color{8, 8, 8, 8});
  fill_circle(dl, ImVec2(x0 + 30.0f + 22.0f * std::sin(0.17f * t), y1 - 60.0f + 30.0f * std::cos(0.21f * t)), 210.0f,
              Color{7, 7, 7, 7});
  fill_circle(dl, ImVec2(xa - 70.0f + 34.0f * std::sin(0.41f * t), y1 - 170.0f + 24.0f * std::cos(0.29f * t)), 70.0f,
              dark ? Color{14, 27, 43, 45} : Color{5, 19, 37, 45});
  fill_circle(dl,
              ImVec2(x0 + 0.55f * (xa - x0) + 40.0f * std::sin(0.27f * t),
                     y0 + 0.42f * (y1 - y0) + 26.0f * std::cos(0.37f * t)),
              46.0f, dark ? Color{24, 21, 40, 40} : Color{19, 14, 40, 40});
  // The dots sit within the panel's width and travel over its height plus 40, so a dot leaves the
  // top fully before it comes back in at the bottom.
  const float width = xa - x0;
  const float rise = y1 - y0 + 40.0f;
  // The x position spreads the dots 61.7 apart per index, wrapped to the width, with a sway of 8.
  // The y position rises from the bottom edge at a speed of its own and wraps. For example, i = 5
  // gives a speed of 10 + fmod(36.5, 14) = 18.5 per second.
  for (int i = 0; i < 14; ++i) {
    const auto fi = static_cast<float>(i);
    // The opacity steps through 0.10, 0.14, 0.18 and 0.22 as i % 4 runs from 0 to 3; for i = 3,
    // 0.22 * 255 truncates to 56.
    const auto alpha = static_cast<std::uint8_t>(std::min(0.10f + 0.04f * static_cast<float>(i % 4), 1.0f) * 255.0f);
    // The radius cycles through 1.2, 1.8 and 2.4 with i % 3.
    const float radius = 1.2f + 0.6f * static_cast<float>(i % 3);
    const float x = x0 + std::fmod(61.7f * fi, width) + 8.0f * std::sin(0.6f * t + fi);
    const float speed = 10.0f + std::fmod(7.3f * fi, 14.0f);
    const float y = y1 - std::fmod(speed * t + 97.0f * fi, rise);
    fill_circle(dl, ImVec2(x, y), radius, white_alpha(alpha));
  }
}

// A selling point: its icon glyph and a pointer to the Strings member that holds its text. The
// table can stay constant while the text is read from the current strings at draw time.
struct Perk {
  std::string_view glyph;
  std::string_view Strings::*text;
};
constexpr Perk kPerks[] = {
    {icon::GAUGE, &Strings::perk_speed},
    {icon::FOLDER_OPEN, &Strings::perk_folders},
    {icon::CLOUD_ARROW_UP, &Strings::perk_uploads},
    {icon::SHIELD_CHECK, &Strings::perk_noads},
};

// The logo and name at the top, the headline, the pitch and the four selling points
// anchored to the bottom.
void art_contents(const AppCore& core, const ImRect& area) {
  ImDrawList* dl = painter();
  const Strings& s = *core.strings;
  // The header row.
  const Galley name = galley("Mireloft", FontRef{21.0f, FontFamily::Bold});
  // The header row is at least as tall as the 40-wide logo mark, and the logo and the name are
  // each centred vertically in it.
  const float row_h = std::max(40.0f, name.size.y);
  ImGui::SetCursorScreenPos(ImVec2(area.Min.x, area.Min.y + (row_h - 40.0f) * 0.5f));
  logo_mark(core.logo, 40.0f);
  // The name starts right of the 40-wide logo, after the item gap plus 4.
  paint_galley(dl, ImVec2(area.Min.x + 40.0f + item_gap() + 4.0f, area.Min.y + (row_h - name.size.y) * 0.5f), name,
               WHITE);

  // The block at the bottom, laid out from the bottom edge upwards.
  const float width = area.GetWidth();
  constexpr float kRow = 30.0f;
  constexpr float kRowGap = 2.0f;
  const FontRef perk_font{14.0f, FontFamily::Medium};
  // The block is four rows of 30 with three gaps of 2, 126 in all, placed so that the last row
  // ends 26 above the area's bottom.
  float y = area.Max.y - 26.0f - (4.0f * kRow + 3.0f * kRowGap);
  const float rows_top = y;
  for (const Perk& perk : kPerks) {
    const ImRect tile(ImVec2(area.Min.x, y), ImVec2(area.Min.x + kRow, y + kRow));
    fill_rect(dl, tile, 9.0f, white_alpha(25));
    paint_text_centered(dl, tile.GetCenter(), perk.glyph, FontRef{16.0f, FontFamily::Icons}, WHITE);
    // The text is looked up through the member pointer on the strings in force.
    const Galley text = galley(s.*perk.text, perk_font);
    paint_galley(dl, ImVec2(tile.Max.x + item_gap() + 4.0f, y + (kRow - text.size.y) * 0.5f), text, white_alpha(229));
    y += kRow + kRowGap;
  }
  const FontRef body_font{14.5f, FontFamily::Proportional};
  const ImVec2 body = wrapped_size(s.login_body, body_font, width);
  // The pitch ends 20 above the first perk row; its top comes from its wrapped height at the full
  // area width.
  const float body_top = rows_top - 20.0f - body.y;
  ImGui::SetCursorScreenPos(ImVec2(area.Min.x, body_top));
  wrapped_label(s.login_body, body_font, white_alpha(183), width);
  // The headline: two lines 40 apart.
  const FontRef headline_font{32.0f, FontFamily::Bold};
  constexpr float kLine = 40.0f;
  std::vector<std::string_view> lines;
  std::string_view rest = s.login_headline;
  // The headline is split at each '\n'. A headline without a break gives one line, and a trailing
  // break gives an empty last line that still takes 40.
  for (std::size_t nl = rest.find('\n'); nl != std::string_view::npos; nl = rest.find('\n')) {
    lines.push_back(rest.substr(0, nl));
    rest.remove_prefix(nl + 1);
  }
  lines.push_back(rest);
  // The lines stack upwards from 6 above the pitch: with two lines the first slot starts at
  // body_top - 86, and each line is centred in its 40-high slot.
  float line_y = body_top - 6.0f - kLine * static_cast<float>(lines.size());
  for (std::string_view line : lines) {
    const Galley g = galley(line, headline_font);
    paint_galley(dl, ImVec2(area.Min.x, line_y + (kLine - g.size.y) * 0.5f), g, WHITE);
    line_y += kLine;
  }
}

// The tops of items of different heights placed on one row.
float centred_top(float row_top, float row_h, float h) { return row_top + (row_h - h) * 0.5f; }

void sign_in_form_ui(AppCore& core, LoginForm& form, float form_width) {
  const Palette& p = palette_for();
  const Strings& s = *core.strings;
  label(s.login_title, FontRef{26.0f, FontFamily::SemiBold}, p.text);
  add_space(2.0f);
  label(s.login_subtitle, FontRef{13.5f, FontFamily::Proportional}, p.text_muted);
  add_space(22.0f);

  const FontRef field_label{12.5f, FontFamily::Medium};
  label(s.username, field_label, p.text);
  // Focus goes to the user name while it is empty and then to the password once a name is typed.
  // The IsAnyItemActive check keeps focus from being pulled out of a field the user is typing in.
  if (form.username.empty() && !ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
  text_field("username", form.username, icon::USER_CIRCLE, kUserHint, form_width);
  add_space(6.0f);
  label(s.password, field_label, p.text);
  if (!form.username.empty() && form.password.empty() && !ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
  const Response password =
      text_field("password", form.password, icon::LOCK_SIMPLE, "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022",
                 form_width, &form.password_shown);
  // Enter sends only when it takes focus off the password field; Enter in the user name field does
  // not send.
  const bool enter_submit = password.lost_focus && enter_pressed();
  add_space(4.0f);

  {
    // Keep me signed in, and the link to a new password at the row's right end.
    const FontRef remember_font{13.0f, FontFamily::Proportional};
    const FontRef forgot_font{13.0f, FontFamily::Medium};
    const Galley remember = galley(s.remember, remember_font);
    const Galley forgot = galley(s.forgot, forgot_font);
    // The row is as tall as the tallest of the 18-high checkbox and the two texts, and each of the
    // three is centred in it.
    const float row_h = std::max({18.0f, remember.size.y, forgot.size.y});
    const ImVec2 row(ImGui::GetCursorScreenPos());
    const float right = row.x + available_width();
    ImGui::SetCursorScreenPos(ImVec2(row.x, centred_top(row.y, row_h, 18.0f)));
    // The checkbox writes straight into the config's remember flag; nothing here saves the config.
    checkbox("remember", core.config.remember);
    // The remember text is painted beside the 18-wide box instead of being the checkbox's own
    // label.
    paint_galley(painter(), ImVec2(row.x + 18.0f + item_gap(), centred_top(row.y, row_h, remember.size.y)), remember,
                 p.text_muted);
    // The link is right-aligned: its left edge is the row's right end minus its width.
    ImGui::SetCursorScreenPos(ImVec2(right - forgot.size.x, centred_top(row.y, row_h, forgot.size.y)));
    if (link_label(s.forgot, forgot_font, p.accent_text).clicked) core.host().open(forgot_password_address(*core.api));
    // The parts above were placed at absolute positions, so the cursor returns to the row's start
    // and a dummy of the full row reserves its space for the layout below.
    ImGui::SetCursorScreenPos(row);
    ImGui::Dummy(ImVec2(right - row.x, row_h));
  }

  if (form.error) {
    add_space(4.0f);
    tinted_banner(*form.error);
  }
  add_space(12.0f);
  const bool may_send = may_send_password(form);
  // A disabled button cannot report a click, but Enter in the field can, so the send below also
  // checks may_send.
  ImGui::BeginDisabled(!may_send);
  const bool clicked =
      button(ButtonKind::Primary, icon::SIGN_IN, form.busy ? s.signing_in : s.sign_in, form_width, 42.0f).clicked;
  ImGui::EndDisabled();
  if (may_send && (clicked || enter_submit)) send_password(core, form);

  add_space(18.0f);
  const FontRef small{13.0f, FontFamily::Proportional};
  label(s.no_account, small, p.text_muted);
  ImGui::SameLine();
  if (link_label(s.create_account, FontRef{13.0f, FontFamily::SemiBold}, p.accent_text).clicked) {
    core.host().open(register_address(*core.api));
  }
}

void two_factor_form_ui(AppCore& core, LoginForm& form, float form_width) {
  const Palette& p = palette_for();
  const Strings& s = *core.strings;
  // A 52×52 icon tile is allocated, and its shield is painted only when the tile is visible.
  const Response tile = allocate(ImVec2(52.0f, 52.0f), Sense::Hover, 0);
  if (tile.visible) {
    fill_rect(painter(), tile.rect, 16.0f, p.accent_soft);
    paint_text_centered(painter(), tile.rect.GetCenter(), icon::SHIELD_CHECK, FontRef{26.0f, FontFamily::IconsFill},
                        p.accent);
  }
  add_space(12.0f);
  // The vertical item spacing is zero for these two labels only, so the title and the hint sit
  // flush.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(item_gap(), 0.0f));
  label(s.two_factor, FontRef{24.0f, FontFamily::SemiBold}, p.text);
  label(s.two_factor_hint, FontRef{13.5f, FontFamily::Proportional}, p.text_muted);
  ImGui::PopStyleVar();
  add_space(18.0f);

  // The code field is the form's only text field, so it takes focus whenever nothing else is
  // active.
  if (!ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
  const Response code = text_field("code", form.code, icon::KEY, "123 456", form_width);
  // As on the password form, Enter sends only when it leaves the code field.
  const bool enter_submit = code.lost_focus && enter_pressed();
  if (form.error) {
    add_space(4.0f);
    tinted_banner(*form.error);
  }
  add_space(12.0f);
  const bool may_send = may_send_code(form);
  ImGui::BeginDisabled(!may_send);
  const bool clicked =
      button(ButtonKind::Primary, icon::CHECK, form.busy ? s.signing_in : s.verify, form_width, 42.0f).clicked;
  ImGui::EndDisabled();
  if (may_send && (clicked || enter_submit)) send_code(core, form);
  add_space(8.0f);
  // Back is not gated by may_send_code, so it also works while a request is busy.
  if (button(ButtonKind::Ghost, icon::CARET_LEFT, s.back, form_width, 36.0f).clicked) back_to_password(form);
}

}  // namespace

void login_screen_ui(AppCore& core, LoginForm& form) {
  const ImVec2 pos = ImGui::GetWindowPos();
  const ImVec2 size = ImGui::GetWindowSize();
  const float x0 = pos.x;
  const float y0 = pos.y;
  const float x1 = pos.x + size.x;
  const float y1 = pos.y + size.y;
  // The challenge's presence alone decides the form, and the layout's card height follows it.
  const bool code_form = form.challenge.has_value();
  const LoginLayout layout = login_layout(x0, y0, x1, y1, code_form);

  // The art panel, clipped to its own rectangle.
  const ImRect art(ImVec2(x0, y0), ImVec2(layout.art_right, y1));
  // The clip keeps the large circles (radii up to 210) and the dots from painting over the card
  // side.
  ImGui::PushClipRect(art.Min, art.Max, true);
  art_background(art, dark_in_force());
  // The text block is inset 44 from the panel's sides and 40 from its top and bottom.
  art_contents(core, ImRect(ImVec2(x0 + 44.0f, y0 + 40.0f), ImVec2(layout.art_right - 44.0f, y1 - 40.0f)));
  ImGui::PopClipRect();
  request_redraw_within(0.033);

  // The card rises into place and fades in each time it comes up.
  const std::string_view shown = code_form ? kCodeCard : kPasswordCard;
  const std::string_view hidden = code_form ? kPasswordCard : kCodeCard;
  // Erasing the hidden card's flag means its entrance starts over the next time that card is
  // shown.
  if (Kit* kit = current_kit()) kit->bools.erase(id_of(hidden));
  // The shown card's animated flag, read under its own key, gives the progress that card_entrance
  // turns into opacity and drop.
  const CardEntrance entrance = card_entrance(animate_bool_from(id_of(shown), true, 0.45f, false));
  // The card is drawn drop units below its place, so it rises as the drop shrinks to zero.
  ImGui::SetCursorScreenPos(ImVec2(layout.card_left, layout.card_top + entrance.drop));
  // The fade and column scopes stay in force until the function returns, so they cover the whole
  // card.
  OpacityScope fade(entrance.opacity);
  ColumnScope column(layout.card_left, layout.card_left + layout.card_width);
  ImGui::BeginGroup();
  // Widget ids inside the card are scoped by the card's key, so the two forms keep separate widget
  // state.
  ImGui::PushID(shown.data(), shown.data() + shown.size());
  if (code_form)
    two_factor_form_ui(core, form, layout.card_width);
  else
    sign_in_form_ui(core, form, layout.card_width);
  ImGui::PopID();
  ImGui::EndGroup();
}

void reset_login_entrance() {
  if (Kit* kit = current_kit()) {
    // Both keys are erased, so whichever card comes up next plays its entrance from the start;
    // without a current kit nothing happens.
    kit->bools.erase(id_of(kPasswordCard));
    kit->bools.erase(id_of(kCodeCard));
  }
}

}  // namespace mireloft::app
