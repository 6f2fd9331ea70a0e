/*
 * Lays out what pages share: a header row with a title block and a right-aligned toolbar, a main
 * card's frame style, and an info note with a glyph beside wrapped text. The toolbar must be
 * placed before it is drawn, so the header uses its size from the previous frame. That size is
 * kept in ImGui's state storage under the page's id and refreshed after each draw.
 */
#include "widgets/page_frame.h"

#include <algorithm>

#include "theme/icons.h"
#include "widgets/clipped_text.h"
#include "widgets/view_parts.h"

namespace mireloft {

void page_header_row(std::string_view id, std::string_view title, std::string_view subtitle,
                     const std::function<void()>& toolbar) {
  const Palette& p = palette_for();
  ImGui::PushID(id.data(), id.data() + id.size());
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID width_key = ImGui::GetID("toolbar-w");
  const ImGuiID height_key = ImGui::GetID("toolbar-h");
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float width = available_width();
  const float interact = std::max(ImGui::GetFrameHeight(), 34.0f);
  // With nothing stored yet, width 0 puts the toolbar's left edge at the row's right edge. It sits
  // whole inside from the next frame on.
  float tool_w = storage->GetFloat(width_key, 0.0f);
  float tool_h = storage->GetFloat(height_key, interact);

  // The title block, measured to know the row's height.
  const Galley tg = galley(title, FontRef{23.0f, FontFamily::SemiBold});
  const Galley sg = galley(subtitle, FontRef{13.0f, FontFamily::Proportional});
  const float block_h = tg.size.y + (subtitle.empty() ? 0.0f : 2.0f + sg.size.y);
  // The row's height is the largest of the title block, the toolbar and one interactive row. With
  // a block of 40 and a toolbar of 34 the row is 40, and the toolbar moves down 3.
  const float row_h = std::max({block_h, tool_h, interact});

  // Toolbar first, at the right edge.
  if (toolbar) {
    ImGui::SetCursorScreenPos(ImVec2(start.x + width - tool_w, start.y + (row_h - tool_h) * 0.5f));
    ImGui::BeginGroup();
    toolbar();
    ImGui::EndGroup();
    const ImVec2 size = ImGui::GetItemRectSize();
    storage->SetFloat(width_key, size.x);
    storage->SetFloat(height_key, size.y);
    tool_w = size.x;
  } else {
    tool_w = 0.0f;
  }

  // The title block in the width that remains.
  const float text_w = std::max(width - tool_w - (tool_w > 0.0f ? 12.0f : 0.0f), 0.0f);
  ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + (row_h - block_h) * 0.5f));
  ImGui::BeginGroup();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 2.0f));
  clipped_label(title, FontRef{23.0f, FontFamily::SemiBold}, p.text, text_w);
  if (!subtitle.empty()) clipped_label(subtitle, FontRef{13.0f, FontFamily::Proportional}, p.text_muted, text_w);
  ImGui::PopStyleVar();
  ImGui::EndGroup();

  // The page continues under the taller side.
  ImGui::SetCursorScreenPos(start);
  allocate(ImVec2(width, row_h), Sense::Hover, 0);
  ImGui::PopID();
}

FrameStyle card_frame(const Palette& palette, bool dark) {
  FrameStyle s;
  s.fill = palette.surface;
  s.stroke = Stroke{1.0f, palette.border};
  s.corner_radius = 14.0f;
  s.margin_left = s.margin_right = s.margin_top = s.margin_bottom = 18.0f;
  s.shadow = Shadow{ImVec2(0.0f, 2.0f), 10.0f, 0.0f, black_alpha(dark ? 40 : 9)};
  s.fill_width = true;
  return s;
}

void note_line(std::string_view text, const Palette& palette) { info_line(text, palette.accent, palette.text_muted); }

void info_line(std::string_view text, Color glyph_color, Color text_color) {
  const Galley glyph = galley(icon::INFO, FontRef{14.0f, FontFamily::Icons});
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float width = available_width();
  const float text_x = glyph.size.x + 6.0f;
  ImGui::BeginGroup();
  allocate(glyph.size, Sense::Hover, 0);
  paint_galley(painter(), start, glyph, glyph_color);
  ImGui::SameLine(0.0f, 6.0f);
  wrapped_label(text, FontRef{12.5f, FontFamily::Proportional}, text_color, std::max(width - text_x, 40.0f));
  ImGui::EndGroup();
}

}  // namespace mireloft
