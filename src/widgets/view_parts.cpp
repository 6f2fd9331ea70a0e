#include "widgets/view_parts.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "theme/kit.h"
#include "util/text.h"
#include "widgets/clipped_text.h"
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

Wrapping wrap_text(std::string_view text, const FontPick& f, float wrap_width) {
  const float width = std::max(wrap_width, 1.0f);
  Kit* kit = current_kit();
  const int frame = ImGui::GetFrameCount();
  if (kit != nullptr)
    if (const Wrapping* kept = kit->wraps.find(text, f.font, f.draw_size, width, frame)) return *kept;
  const auto measure = [&f](std::string_view piece) {
    return f.font->CalcTextSizeA(f.draw_size, FLT_MAX, 0.0f, piece.data(), piece.data() + piece.size()).x;
  };
  Wrapping out;
  for (const LineSpan& l : break_lines(text, width, measure)) {
    const float w = measure(text.substr(l.begin, l.end - l.begin));
    out.lines.push_back(WrappedLine{l.begin, l.end, w});
    out.widest = std::max(out.widest, w);
  }
  if (kit != nullptr) kit->wraps.put(text, f.font, f.draw_size, width, out, frame);
  return out;
}

namespace {

// The lines shown of a wrapping with at most `max_lines` (0: all); true when some are
// left out.
std::size_t shown_lines(const Wrapping& w, std::size_t max_lines, bool& cut) {
  cut = max_lines != 0 && w.lines.size() > max_lines;
  return cut ? max_lines : w.lines.size();
}

// The last line shown of a text held to fewer lines than it has: that line's own
// text with an ellipsis after it, since more follows. Never the rest of the text,
// whose line feeds would draw further lines.
std::string held_last_line(std::string_view text, const WrappedLine& l) {
  std::string out(text.substr(l.begin, l.end - l.begin));
  out += "\u2026";
  return out;
}

// How wide the held last line is drawn: its own width, or the wrap's when it has to
// be cut further to fit.
float held_last_width(const std::string& line, FontRef font, float wrap_width) {
  return std::min(galley(line_start(line), font).size.x, std::max(wrap_width, 1.0f));
}

// The widest of the lines shown.
float shown_width(const Wrapping& w, std::size_t lines, float last_width) {
  if (lines == w.lines.size()) return w.widest;
  float widest = last_width;
  for (std::size_t i = 0; i + 1 < lines; ++i) widest = std::max(widest, w.lines[i].width);
  return widest;
}

}  // namespace

ImVec2 wrapped_size(std::string_view text, FontRef font, float wrap_width, std::size_t max_lines) {
  const FontPick f = font_for(font);
  if (f.font == nullptr) return ImVec2(0.0f, 0.0f);
  const Wrapping w = wrap_text(text, f, wrap_width);
  bool cut = false;
  const std::size_t lines = shown_lines(w, max_lines, cut);
  const float last = cut ? held_last_width(held_last_line(text, w.lines[lines - 1]), font, wrap_width) : 0.0f;
  return ImVec2(shown_width(w, lines, last), f.draw_size * static_cast<float>(lines));
}

Response wrapped_label(std::string_view text, FontRef font, Color color, float wrap_width, bool centred,
                       std::size_t max_lines) {
  const FontPick f = font_for(font);
  if (f.font == nullptr) return Response{};
  const Wrapping w = wrap_text(text, f, wrap_width);
  bool cut = false;
  const std::size_t lines = shown_lines(w, max_lines, cut);
  const std::string last_line = cut ? held_last_line(text, w.lines[lines - 1]) : std::string();
  const float last_width = cut ? held_last_width(last_line, font, wrap_width) : 0.0f;
  const float widest = shown_width(w, lines, last_width);
  const float width = centred ? std::max(wrap_width, widest) : widest;
  Response r = allocate(ImVec2(width, f.draw_size * static_cast<float>(lines)), Sense::Hover, 0);
  if (!r.visible) return r;
  ImDrawList* dl = painter();
  float y = r.rect.Min.y;
  for (std::size_t i = 0; i < lines; ++i) {
    const WrappedLine& l = w.lines[i];
    if (cut && i + 1 == lines) {
      // The last line shown ends with an ellipsis, cut further where the wrap ends.
      const float x = centred ? r.rect.Min.x + (width - last_width) * 0.5f : r.rect.Min.x;
      paint_clipped_text(dl, ImVec2(x, y), x + last_width, last_line, font, color);
      break;
    }
    const float x = centred ? r.rect.Min.x + (width - l.width) * 0.5f : r.rect.Min.x;
    if (l.end > l.begin)
      dl->AddText(f.font, f.draw_size, ImVec2(x, y), to_imgui(color), text.data() + l.begin, text.data() + l.end);
    y += f.draw_size;
  }
  return r;
}

std::string fit_with_ellipsis(std::string_view whole_text, FontRef font, float width) {
  // A line never shows more than kMaxLineBytes of a text.
  const std::string line = line_start(whole_text);
  if (galley(line, font).size.x <= width) return line;
  const std::vector<char32_t> chars = decode_utf8(line);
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
