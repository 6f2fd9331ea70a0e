/*
 * Draws the notice stack as one borderless window that takes no input, pinned to the bottom-right
 * corner of the main viewport. toast_overlay uses the age of the youngest notice to slide the
 * whole stack in. It then draws the notices in list order, each as a card from toast_card at the
 * opacity its own age gives. The style variables pushed before the window opens stay in effect for
 * its contents and are popped after End.
 */
#include "app/shell/notices_ui.h"

#include <algorithm>

#include "theme/icons.h"
#include "theme/kit.h"
#include "widgets/core.h"
#include "widgets/view_parts.h"

namespace mireloft::app {

namespace {

// kEdge is the gap between the stack and the viewport's bottom edge. kContentWidth is the widest a
// card's icon-and-text row may be, not counting the margins.
constexpr float kEdge = 22.0f;
constexpr float kContentWidth = 360.0f;
constexpr float kMarginX = 14.0f;
constexpr float kMarginY = 11.0f;
// A long notice shows this many lines at most; the last ends with an ellipsis.
constexpr std::size_t kToastLines = 6;

// One card is drawn under the given opacity. An Error notice gets the warning glyph in the danger
// colour, and any other kind gets the check glyph in the success colour.
void toast_card(const Toast& toast, const Palette& palette, float opacity) {
  OpacityScope fade(opacity);
  FrameStyle style;
  style.fill = palette.dark ? palette.raised : palette.sidebar_bg;
  style.corner_radius = 12.0f;
  style.margin_left = kMarginX;
  style.margin_right = kMarginX;
  style.margin_top = kMarginY;
  style.margin_bottom = kMarginY;
  style.shadow = Shadow{ImVec2(0.0f, 8.0f), 24.0f, 0.0f, black_alpha(60)};
  FrameScope frame(style);
  const bool error = toast.kind == ToastKind::Error;
  const Galley icon = galley(error ? icon::WARNING_CIRCLE : icon::CHECK_CIRCLE, FontRef{17.0f, FontFamily::IconsFill});
  const float gap = ImGui::GetStyle().ItemSpacing.x;
  const FontRef text_font{13.0f, FontFamily::Medium};
  // This is the room left for the text after the icon and the gap. For example, a 17 pt icon and
  // an 8 pt gap leave 335. It is clamped to 1 so the wrap width never reaches zero or below.
  const float wrap = std::max(kContentWidth - icon.size.x - gap, 1.0f);
  const ImVec2 text_size = wrapped_size(toast.text, text_font, wrap, kToastLines);
  // One row: the icon, then the text, both centred on the row's height.
  const float row_h = std::max(icon.size.y, text_size.y);
  const ImVec2 start = ImGui::GetCursorScreenPos();
  paint_galley(painter(), ImVec2(start.x, start.y + (row_h - icon.size.y) * 0.5f), icon,
               error ? palette.danger : palette.success);
  ImGui::SetCursorScreenPos(ImVec2(start.x + icon.size.x + gap, start.y + (row_h - text_size.y) * 0.5f));
  wrapped_label(toast.text, text_font, WHITE, wrap, false, kToastLines);
  // The icon goes straight onto the draw list and takes no layout space. So the cursor returns to
  // the row start, and the Dummy reserves the whole row, which gives the card its size.
  ImGui::SetCursorScreenPos(start);
  ImGui::Dummy(ImVec2(icon.size.x + gap + text_size.x, row_h));
}

}  // namespace

void toast_overlay(const std::vector<Toast>& toasts, const Palette& palette, Instant now) {
  if (toasts.empty()) return;
  // Seeded with the first notice's age and lowered to the smallest age, so the newest notice
  // drives the slide.
  float newest = toast_age(toasts.front(), now);
  for (const Toast& t : toasts) newest = std::min(newest, toast_age(t, now));
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  // Kept inside the window: an offset that would push the stack past the right edge
  // leaves it flush with the edge.
  const float offset_x = std::min(toast_slide_offset(newest), 0.0f);
  // Pivot (1,1) below makes this point the window's bottom-right corner.
  const ImVec2 anchor(vp->Pos.x + vp->Size.x + offset_x, vp->Pos.y + vp->Size.y - kEdge);
  ImGui::SetNextWindowPos(anchor, ImGuiCond_Always, ImVec2(1.0f, 1.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  // Only the vertical spacing changes, to 8 pt, which spaces the stacked cards.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 8.0f));
  constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs |
                                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground |
                                     ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoFocusOnAppearing |
                                     ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoMove;
  ImGui::Begin("toasts", nullptr, flags);
  // Raised every frame so the stack stays above the panels, which never come to the front on
  // focus.
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  // The cards' shadows reach past the area's edge.
  ImGui::PushClipRect(vp->Pos, ImVec2(vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y), false);
  for (const Toast& t : toasts) toast_card(t, palette, toast_alpha(toast_age(t, now)));
  ImGui::PopClipRect();
  ImGui::End();
  ImGui::PopStyleVar(3);
}

}  // namespace mireloft::app
