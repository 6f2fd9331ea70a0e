/*
 * Places and draws the kit's tooltips. tooltip_for measures the text in the theme's body font,
 * wraps it to the narrower of TOOLTIP_MAX_WIDTH and the display less its gaps, sizes a tooltip
 * window to the wrapped lines plus padding, places it with tooltip_position and draws each line
 * itself. item_tooltip hands it the last item's rectangle while that item is hovered.
 */
#include "widgets/tooltip.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "theme/kit.h"
#include "widgets/core.h"
#include "widgets/view_parts.h"

namespace mireloft {
namespace {

constexpr float TOOLTIP_RADIUS = 8.0f;

}  // namespace

ImVec2 tooltip_position(const ImRect& item, ImVec2 size, ImVec2 display) {
  // Never below the gap, so a tooltip wider than the display is pinned at the left gap.
  const float max_x = std::max(TOOLTIP_GAP, display.x - TOOLTIP_GAP - size.x);
  const float x = std::clamp(item.GetCenter().x - size.x * 0.5f, TOOLTIP_GAP, max_x);
  float y = item.Max.y + TOOLTIP_GAP;
  // Flips above when below would cross the bottom gap, pinned at the top gap if above does not fit
  // either; display 600, item bottom 580 and height 40 give 586 + 40 > 594, so it goes above.
  if (y + size.y > display.y - TOOLTIP_GAP) y = std::max(TOOLTIP_GAP, item.Min.y - TOOLTIP_GAP - size.y);
  return ImVec2(x, y);
}

void item_tooltip(std::string_view text) {
  if (text.empty() || !ImGui::IsItemHovered()) return;
  tooltip_for(ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()), text);
}

void tooltip_for(const ImRect& item, std::string_view text) {
  if (text.empty()) return;
  const ThemeStyle* style = style_in_force();
  const FontRef font = style != nullptr ? text_style_font(*style, TextStyle::Body) : FontRef{};
  const FontPick pick = font_for(font);
  // Without a font no tooltip is shown.
  if (pick.font == nullptr) return;
  want_glyphs(text, pick.font);
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  // A 300-wide display gives min(420, 288) - 24 = 264 points for the text.
  const float room = std::min(TOOLTIP_MAX_WIDTH, display.x - 2.0f * TOOLTIP_GAP) - 2.0f * TOOLTIP_PADDING.x;
  const Wrapping wrapping = wrap_text(text, pick, room);
  // Width rounded up to whole points; height is one draw size per wrapped line.
  const ImVec2 content(std::ceil(wrapping.widest), pick.draw_size * static_cast<float>(wrapping.lines.size()));
  const ImVec2 size(content.x + 2.0f * TOOLTIP_PADDING.x, content.y + 2.0f * TOOLTIP_PADDING.y);

  ImGui::SetNextWindowPos(tooltip_position(item, size, display));
  ImGui::SetNextWindowSize(size);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, TOOLTIP_PADDING);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, TOOLTIP_RADIUS);
  ImGui::PushStyleVar(ImGuiStyleVar_PopupRounding, TOOLTIP_RADIUS);
  ImGui::PushStyleVar(ImGuiStyleVar_PopupBorderSize, 1.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));
  // The six style variables pushed above are popped together after EndTooltip.
  ImGui::BeginTooltip();
  const Palette& p = palette_for();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  float y = at.y;
  for (const WrappedLine& l : wrapping.lines) {
    // Empty lines draw nothing but still take a line's height.
    if (l.end > l.begin)
      dl->AddText(pick.font, pick.draw_size, ImVec2(at.x, y), to_imgui(p.text), text.data() + l.begin,
                  text.data() + l.end);
    y += pick.draw_size;
  }
  // The Dummy gives the window content of exactly the measured size, matching the size it was
  // given.
  ImGui::Dummy(content);
  ImGui::EndTooltip();
  ImGui::PopStyleVar(6);
}

}  // namespace mireloft
