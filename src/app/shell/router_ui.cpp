#include "app/shell/router_ui.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/pages/downloads/downloads_ui.h"
#include "app/pages/files/files_ui.h"
#include "app/pages/remote/remote_ui.h"
#include "app/pages/settings/settings_ui.h"
#include "app/pages/uploads/uploads_ui.h"
#include "app/shell/router.h"
#include "theme/anim.h"
#include "theme/icons.h"
#include "widgets/surfaces.h"

namespace mireloft::app {

namespace {

bool inside(const ImGuiWindow* w, const ImGuiWindow* page) {
  for (const ImGuiWindow* p = w->ParentWindow; p != nullptr; p = p->ParentWindow)
    if (p == page) return true;
  return false;
}

void fade_vertices(ImDrawList* dl, int from, float opacity) {
  for (int i = from; i < dl->VtxBuffer.Size; ++i) {
    ImU32& c = dl->VtxBuffer[i].col;
    const float a = static_cast<float>((c >> IM_COL32_A_SHIFT) & 0xFFu);
    const auto faded = static_cast<ImU32>(std::lround(a * opacity));
    c = (c & ~IM_COL32_A_MASK) | (faded << IM_COL32_A_SHIFT);
  }
}

// Everything the page drew in its panel and in the areas inside it, at `opacity`.
void fade_page(ImGuiWindow* page, int vertex_start, float opacity) {
  fade_vertices(page->DrawList, vertex_start, opacity);
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
    if (w != page && w->Active && inside(w, page)) fade_vertices(w->DrawList, 0, opacity);
}

}  // namespace

void pages_ui(ClientApp& app, bool files_hovering) {
  const Entrance e = entrance_at(seconds_since(app.entered_at, app.now()));
  ImGuiWindow* panel = ImGui::GetCurrentWindow();
  const int vertex_start = panel->DrawList->VtxBuffer.Size;
  if (e.moving) {
    if (e.offset > 0.0f) add_space(e.offset);
    request_redraw();
  }
  switch (app.tab) {
    case Tab::Downloads:
      downloads_page_ui(app);
      break;
    case Tab::Uploads:
      uploads_page_ui(app, files_hovering);
      break;
    case Tab::Files:
      files_page_ui(app);
      break;
    case Tab::Remote:
      remote_page_ui(app);
      break;
    case Tab::Settings:
      settings_branch_ui(app);
      break;
  }
  if (e.moving && e.opacity < 1.0f) fade_page(panel, vertex_start, e.opacity);
}

void page_header_row(std::string_view title, std::string_view subtitle, const std::function<void()>& toolbar) {
  const Palette& p = palette_for();
  ImGui::PushID("page-header");
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID width_key = ImGui::GetID("toolbar-w");
  const ImGuiID height_key = ImGui::GetID("toolbar-h");
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float width = available_width();
  const float interact = std::max(ImGui::GetFrameHeight(), 34.0f);
  float tool_w = storage->GetFloat(width_key, 0.0f);
  float tool_h = storage->GetFloat(height_key, interact);

  // The title block, measured to know the row's height.
  const Galley tg = galley(title, FontRef{23.0f, FontFamily::SemiBold});
  const Galley sg = galley(subtitle, FontRef{13.0f, FontFamily::Proportional});
  const float block_h = tg.size.y + (subtitle.empty() ? 0.0f : 2.0f + sg.size.y);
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
  ScopedFont font(FontRef{12.5f, FontFamily::Proportional});
  ImGui::PushStyleColor(ImGuiCol_Text, to_imgui(text_color));
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::max(width - text_x, 40.0f));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  ImGui::EndGroup();
}

void paint_clipped_text(ImDrawList* dl, ImVec2 pos, float max_x, std::string_view text, FontRef font, Color color) {
  if (text.empty() || max_x <= pos.x) return;
  // Half a point of slack: the room often comes from a rectangle as wide as the text.
  const float room = max_x - pos.x + 0.5f;
  const Galley whole = galley(text, font);
  if (whole.size.x <= room) {
    paint_galley(dl, pos, whole, color);
    return;
  }
  // The longest start of the text (whole characters) that fits with the ellipsis.
  static constexpr std::string_view kEllipsis = "\u2026";
  std::vector<std::size_t> cuts;  // byte offsets of character starts
  for (std::size_t i = 1; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0u) != 0x80u) cuts.push_back(i);
  std::size_t lo = 0;
  std::size_t hi = cuts.size();
  std::string best(kEllipsis);
  while (lo < hi) {
    const std::size_t mid = (lo + hi + 1) / 2;
    std::string candidate(text.substr(0, cuts[mid - 1]));
    candidate += kEllipsis;
    if (galley(candidate, font).size.x <= room) {
      best = std::move(candidate);
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  const Galley cut = galley(best, font);
  if (cut.size.x <= room) paint_galley(dl, pos, cut, color);
}

Response clipped_label(std::string_view text, FontRef font, Color color, float max_width) {
  const Galley g = galley(text, font);
  const Response r = allocate(ImVec2(std::min(g.size.x, std::max(max_width, 0.0f)), g.size.y), Sense::Hover, 0);
  if (r.visible) paint_clipped_text(painter(), r.rect.Min, r.rect.Max.x, text, font, color);
  return r;
}

RowIdScope::RowIdScope(std::uint64_t key) {
  const char* bytes = reinterpret_cast<const char*>(&key);
  ImGui::PushID(bytes, bytes + sizeof key);
}

RowIdScope::~RowIdScope() { ImGui::PopID(); }

}  // namespace mireloft::app
