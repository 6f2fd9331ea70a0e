/*
 * Draws the connecting screen as a fixed 380 × 260 column centred in the window: the logo, then
 * either a spinner with a connecting label or, after a failure, the error text with Retry and Sign
 * out buttons. Retry is acted on here by putting the screen back to Connecting and asking for the
 * account again; Sign out is only reported to the caller.
 */
#include "app/login/connecting_ui.h"

#include <algorithm>
#include <cmath>

#include "app/login/login_form.h"
#include "i18n/strings.h"
#include "theme/icons.h"
#include "theme/kit.h"
#include "widgets/buttons.h"
#include "widgets/logo.h"
#include "widgets/view_parts.h"

namespace mireloft::app {

namespace {

constexpr float kColumnWidth = 380.0f;
constexpr float kColumnHeight = 260.0f;
// The error text is cut to at most six wrapped lines.
constexpr std::size_t kErrorLines = 6;

// A one-line text centred on the column.
void centred_label(std::string_view text, FontRef font, Color color) {
  centre_next_item(galley(text, font).size.x);
  label(text, font, color);
}

}  // namespace

bool connecting_screen_ui(AppCore& core, const std::optional<std::string>& error) {
  bool sign_out = false;
  const Palette& p = palette_for();
  const ImVec2 pos = ImGui::GetWindowPos();
  const ImVec2 size = ImGui::GetWindowSize();
  const ImVec2 centre(pos.x + size.x * 0.5f, pos.y + size.y * 0.5f);
  const float left = centre.x - kColumnWidth * 0.5f;
  ImGui::SetCursorScreenPos(ImVec2(left, centre.y - kColumnHeight * 0.5f));
  // The column scope sets the left and right edges that centring and wrapping use inside the
  // group.
  ColumnScope column(left, left + kColumnWidth);
  ImGui::BeginGroup();
  // The logo is centred only when a texture exists, but draw_logo is called either way.
  if (core.logo) centre_next_item(56.0f);
  draw_logo(core.logo, 56.0f);
  add_space(14.0f);
  if (!error) {
    centre_next_item(22.0f);
    spinner(22.0f, p.accent);
    add_space(6.0f);
    centred_label(core.strings->connecting, FontRef{14.0f, FontFamily::Medium}, p.text_muted);
  } else {
    centred_label(core.strings->cannot_connect, FontRef{16.0f, FontFamily::SemiBold}, p.text);
    add_space(2.0f);
    // A long error keeps the buttons under it in the window.
    wrapped_label(*error, FontRef{12.5f, FontFamily::Proportional}, p.text_muted, kColumnWidth, true, kErrorLines);
    add_space(14.0f);
    // A row about 250 wide, centred.
    const float lead = std::floor(std::max((available_width() - 250.0f) * 0.5f, 0.0f) * 32.0f) / 32.0f;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + lead);
    if (button(ButtonKind::Primary, icon::ARROWS_CLOCKWISE, core.strings->retry, 0.0f, 34.0f).clicked) {
      retry_connection(core);
    }
    ImGui::SameLine();
    sign_out = button(ButtonKind::Secondary, icon::SIGN_OUT, core.strings->sign_out, 0.0f, 34.0f).clicked;
  }
  ImGui::EndGroup();
  return sign_out;
}

}  // namespace mireloft::app
