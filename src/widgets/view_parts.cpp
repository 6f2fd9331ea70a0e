#include "widgets/view_parts.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "theme/kit.h"
#include "util/text.h"
#include "widgets/line_break.h"

namespace mireloft {

OpacityScope::OpacityScope(float opacity)
    : dl_(painter()), start_(dl_->VtxBuffer.Size), opacity_(std::clamp(opacity, 0.0f, 1.0f)) {}

OpacityScope::~OpacityScope() {
  if (opacity_ >= 1.0f) return;
  // Dear ImGui blends straight alpha, so scaling the alpha byte fades the colour
  // exactly as scaling all four premultiplied channels would.
  for (int i = start_; i < dl_->VtxBuffer.Size; ++i) {
    ImU32& col = dl_->VtxBuffer[i].col;
    const auto a = static_cast<float>((col >> IM_COL32_A_SHIFT) & 0xFF);
    const auto faded = static_cast<ImU32>(std::lround(a * opacity_));
    col = (col & ~IM_COL32_A_MASK) | (faded << IM_COL32_A_SHIFT);
  }
}

ColumnScope::ColumnScope(float left, float right) {
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  saved_work_max_x_ = w->WorkRect.Max.x;
  saved_content_max_x_ = w->ContentRegionRect.Max.x;
  saved_indent_ = w->DC.Indent.x;
  w->WorkRect.Max.x = right;
  w->ContentRegionRect.Max.x = right;
  w->DC.Indent.x = left - w->Pos.x + w->Scroll.x;
  w->DC.CursorPos.x = left;
}

ColumnScope::~ColumnScope() {
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  w->WorkRect.Max.x = saved_work_max_x_;
  w->ContentRegionRect.Max.x = saved_content_max_x_;
  w->DC.Indent.x = saved_indent_;
  w->DC.CursorPos.x = w->Pos.x + saved_indent_ - w->Scroll.x + w->DC.ColumnsOffset.x;
}

namespace {

struct WrappedLine {
  const char* b;
  const char* e;
  float width;
};

// The lines of the text at the width, without their trailing blanks.
std::vector<WrappedLine> wrap_lines(const std::string& text, const FontPick& f, float wrap_width) {
  const auto measure = [&f](std::string_view piece) {
    return f.font->CalcTextSizeA(f.draw_size, FLT_MAX, 0.0f, piece.data(), piece.data() + piece.size()).x;
  };
  std::vector<WrappedLine> lines;
  for (const LineSpan& l : break_lines(text, std::max(wrap_width, 1.0f), measure)) {
    const std::string_view line(text.data() + l.begin, l.end - l.begin);
    lines.push_back(WrappedLine{line.data(), line.data() + line.size(), measure(line)});
  }
  return lines;
}

}  // namespace

ImVec2 wrapped_size(std::string_view text, FontRef font, float wrap_width) {
  const FontPick f = font_for(font);
  if (f.font == nullptr) return ImVec2(0.0f, 0.0f);
  const std::string owned(text);
  float widest = 0.0f;
  const std::vector<WrappedLine> lines = wrap_lines(owned, f, wrap_width);
  for (const WrappedLine& l : lines) widest = std::max(widest, l.width);
  return ImVec2(widest, f.draw_size * static_cast<float>(lines.size()));
}

Response wrapped_label(std::string_view text, FontRef font, Color color, float wrap_width, bool centred) {
  const FontPick f = font_for(font);
  if (f.font == nullptr) return Response{};
  const std::string owned(text);
  const std::vector<WrappedLine> lines = wrap_lines(owned, f, wrap_width);
  float widest = 0.0f;
  for (const WrappedLine& l : lines) widest = std::max(widest, l.width);
  const float width = centred ? std::max(wrap_width, widest) : widest;
  Response r = allocate(ImVec2(width, f.draw_size * static_cast<float>(lines.size())), Sense::Hover, 0);
  if (!r.visible) return r;
  ImDrawList* dl = painter();
  float y = r.rect.Min.y;
  for (const WrappedLine& l : lines) {
    const float x = centred ? r.rect.Min.x + (width - l.width) * 0.5f : r.rect.Min.x;
    if (l.e > l.b) dl->AddText(f.font, f.draw_size, ImVec2(x, y), to_imgui(color), l.b, l.e);
    y += f.draw_size;
  }
  return r;
}

std::string fit_with_ellipsis(std::string_view text, FontRef font, float width) {
  if (galley(text, font).size.x <= width) return std::string(text);
  const std::vector<char32_t> chars = decode_utf8(text);
  auto cut = [&chars](std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) append_utf8(out, chars[i]);
    out += "\u2026";
    return out;
  };
  // The longest prefix that fits with the ellipsis; widths grow with the prefix.
  std::size_t lo = 0;
  std::size_t hi = chars.size();
  while (lo < hi) {
    const std::size_t mid = (lo + hi + 1) / 2;
    if (galley(cut(mid), font).size.x <= width)
      lo = mid;
    else
      hi = mid - 1;
  }
  return cut(lo);
}

Response link_label(std::string_view text, FontRef font, Color color) {
  const Galley g = galley(text, font);
  const ImGuiID id = ImGui::GetID(text.data(), text.data() + text.size());
  Response r = allocate(g.size, Sense::Click, id);
  if (r.visible) paint_galley(painter(), r.rect.Min, g, color);
  hand_cursor_if(r.hovered);
  return r;
}

Response spinner(float size, Color color) {
  Response r = allocate(ImVec2(size, size), Sense::Hover, 0);
  if (!r.visible) return r;
  const float radius = size * 0.5f - 2.0f;
  const double time = ImGui::GetTime();
  const float start = static_cast<float>(std::fmod(time, 1.0) * 2.0 * std::numbers::pi);
  const float sweep = static_cast<float>(std::sin(time)) * 240.0f * std::numbers::pi_v<float> / 180.0f;
  ImDrawList* dl = painter();
  dl->PathArcTo(r.rect.GetCenter(), radius, std::min(start, start + sweep), std::max(start, start + sweep) + 0.05f, 24);
  dl->PathStroke(to_imgui(color), ImDrawFlags_None, 3.0f);
  request_redraw_within(0.033);
  return r;
}

void centre_next_item(float width) {
  const float avail = available_width();
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max((avail - width) * 0.5f, 0.0f));
}

}  // namespace mireloft
