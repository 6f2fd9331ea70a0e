/*
 * Common ground of the widget kit over Dear ImGui's internal API. allocate() and interact()
 * register a rectangle as an item and fill a Response from ImGui's button or hover logic. galley()
 * turns a string into one line measured in a picked font, and paint_galley draws it at whole
 * pixels. The shape helpers draw premultiplied colours and skip fully transparent ones. FrameScope
 * and PaintSlot split the window's draw list into two channels, so a background sized after its
 * content is still drawn beneath it. The functions read the current window or context, so they
 * need a window begun.
 */
#include "widgets/core.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

namespace mireloft {

// BeginDisabled sets this bit in the current item flags, and it stays set until the matching
// EndDisabled.
bool ui_enabled() { return (GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled) == 0; }

// Ids hashed from this value are scoped to whatever the caller last pushed.
ImGuiID ui_id() { return ImGui::GetCurrentWindow()->IDStack.back(); }

ImDrawList* painter() { return ImGui::GetWindowDrawList(); }

float available_width() { return ImGui::GetContentRegionAvail().x; }

void add_space(float points) {
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  // A collapsed or clipped-away window skips items, and the cursor is left alone.
  if (w->SkipItems) return;
  w->DC.CursorPos.y += points;
  // The maximum tracks the content's extent, and the item spacing already in the cursor is left
  // out of it. Example: an item ends at 92 with spacing 8, so the cursor is at 100; add_space(20)
  // puts the cursor at 120 and raises the maximum to 112.
  w->DC.CursorMaxPos.y = std::max(w->DC.CursorMaxPos.y, w->DC.CursorPos.y - GImGui->Style.ItemSpacing.y);
}

void add_space_x(float points) {
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  if (w->SkipItems) return;
  ImGui::SameLine(0.0f, points);
}

namespace {

// Dear ImGui keeps the active item (a button held down) only while its Id is looked up
// in each frame, which ImGui::GetID does; the kit's own Ids (hashed from a position,
// an index or a text) are looked up here instead, so a press held over several frames
// stays with its control until the release.
void keep_alive(ImGuiID id) {
  // Id 0 belongs to hover-only widgets, which hold no press to keep.
  if (id != 0) ImGui::KeepAliveID(id);
}

void sense_into(Response& r, Sense sense) {
  if (sense == Sense::Click) {
    // ButtonBehavior also fills hovered and held. The hover branch leaves held and clicked false.
    r.clicked = ImGui::ButtonBehavior(r.rect, r.id, &r.hovered, &r.held, ImGuiButtonFlags_None);
  } else {
    r.hovered = ImGui::ItemHoverable(r.rect, 0);
  }
}

}  // namespace

Response allocate(ImVec2 size, Sense sense, ImGuiID id) {
  Response r;
  r.id = id;
  // enabled is filled before the skip check, so even a skipped widget reports it.
  r.enabled = ui_enabled();
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  // A skipping window gets a Response with visible false and no rectangle laid out.
  if (w->SkipItems) return r;
  keep_alive(id);
  const ImVec2 pos = w->DC.CursorPos;
  r.rect = ImRect(pos, ImVec2(pos.x + size.x, pos.y + size.y));
  // The size is taken in the layout before ItemAdd, so a clipped widget still moves the cursor; it
  // just stays invisible and unsensed.
  ImGui::ItemSize(size, 0.0f);
  if (!ImGui::ItemAdd(r.rect, id)) return r;
  r.visible = true;
  sense_into(r, sense);
  return r;
}

// Unlike allocate, this adds no ItemSize, so the cursor stays put; it suits sub-rectangles of a
// widget already laid out.
Response interact(const ImRect& rect, ImGuiID id, Sense sense) {
  Response r;
  r.id = id;
  r.rect = rect;
  r.enabled = ui_enabled();
  if (ImGui::GetCurrentWindow()->SkipItems) return r;
  keep_alive(id);
  if (!ImGui::ItemAdd(rect, id)) return r;
  r.visible = true;
  sense_into(r, sense);
  return r;
}

void hand_cursor_if(bool hovered) {
  if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
}

// ---- fonts and text

ScopedFont::ScopedFont(FontRef ref) {
  ImGuiContext& g = *GImGui;
  // These three sizes are saved because PushFont sets them from the font itself, while the kit
  // draws at its own size.
  base_size_ = g.FontBaseSize;
  size_ = g.FontSize;
  shared_size_ = g.DrawListSharedData.FontSize;
  const FontPick pick = font_for(ref);
  ImGui::PushFont(pick.font);
  // The kit size is scaled by the global font scale and kept at least 1. The window's CalcFontSize
  // then applies the window's own scale.
  g.FontBaseSize = std::max(1.0f, pick.draw_size * g.IO.FontGlobalScale);
  g.FontSize = g.CurrentWindow != nullptr ? g.CurrentWindow->CalcFontSize() : g.FontBaseSize;
  g.DrawListSharedData.FontSize = g.FontSize;
}

ScopedFont::~ScopedFont() {
  // PopFont runs first; the saved sizes then overwrite whatever it set.
  ImGui::PopFont();
  ImGuiContext& g = *GImGui;
  g.FontBaseSize = base_size_;
  g.FontSize = size_;
  g.DrawListSharedData.FontSize = shared_size_;
}

namespace {

bool is_icon_family(FontFamily f) { return f == FontFamily::Icons || f == FontFamily::IconsFill; }

// The length in bytes of the control character at text[i] (C0, DEL, C1, or the line or
// paragraph separator), or 0 when another character starts there.
std::size_t control_at(std::string_view text, std::size_t i) {
  // Bytes are read as unsigned so values from 0x80 up compare correctly.
  const auto byte = [&text](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b = byte(i);
  if (b < 0x20u || b == 0x7Fu) return 1;
  // C1 controls are two-byte sequences. The bound checks mean a sequence cut off at the end of the
  // text counts as an ordinary character.
  if (b == 0xC2u && i + 1 < text.size() && byte(i + 1) >= 0x80u && byte(i + 1) <= 0x9Fu) return 2;
  // The line and paragraph separators are these three-byte sequences.
  if (b == 0xE2u && i + 2 < text.size() && byte(i + 1) == 0x80u && (byte(i + 2) == 0xA8u || byte(i + 2) == 0xA9u))
    return 3;
  return 0;
}

}  // namespace

std::string one_line_text(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && control_at(text, i) == 0) ++i;
  if (i == text.size()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  out.append(text.substr(0, i));
  // in_run folds consecutive controls into one space: "a\r\nb" becomes "a b". Leading and trailing
  // runs become spaces too: "\nx" becomes " x".
  bool in_run = false;
  while (i < text.size()) {
    const std::size_t n = control_at(text, i);
    if (n == 0) {
      out.push_back(text[i++]);
      in_run = false;
      continue;
    }
    if (!in_run) out.push_back(' ');
    in_run = true;
    i += n;
  }
  return out;
}

Galley galley(std::string_view text, FontRef font) {
  Galley g;
  g.text = one_line_text(text);
  // Icon families map their text through glyph_text before measuring, so the size matches what
  // gets drawn.
  if (is_icon_family(font.family)) g.text = glyph_text(font.family, g.text);
  g.font = font_for(font);
  // With no font the size stays zero, and paint_galley draws nothing.
  if (g.font.font != nullptr) {
    // The icon families hold every icon; other characters are noted for the atlas.
    if (!is_icon_family(font.family)) want_glyphs(g.text, g.font.font);
    const char* b = g.text.data();
    // A maximum width of FLT_MAX and a wrap width of 0 measure the text as a single unwrapped
    // line.
    g.size = g.font.font->CalcTextSizeA(g.font.draw_size, FLT_MAX, 0.0f, b, b + g.text.size());
    // The height is at least the draw size, so empty text still keeps a full line.
    g.size.y = std::max(g.size.y, g.font.draw_size);
  }
  return g;
}

Galley layout_text(std::string_view text, FontFamily family) { return galley(text, FontRef{13.0f, family}); }

void paint_galley(ImDrawList* dl, ImVec2 top_left, const Galley& g, Color color) {
  // Empty text or a missing font draws nothing.
  if (g.font.font == nullptr || g.text.empty()) return;
  const char* b = g.text.data();
  // The position is rounded to the nearest pixel: 10.6 gives floor(11.1) = 11.
  const ImVec2 at(std::floor(top_left.x + 0.5f), std::floor(top_left.y + 0.5f));
  dl->AddText(g.font.font, g.font.draw_size, at, to_imgui(color), b, b + g.text.size());
}

float icon_top_beside(const Galley& icon, const Galley& text, float text_top) {
  // The difference of the two capital midlines moves the icon so their middles meet: text_top 100
  // with a text midline of 7 and an icon midline of 8 gives 99.
  return text_top + mid_line(text.font) - mid_line(icon.font);
}

void paint_galley_centered(ImDrawList* dl, ImVec2 centre, const Galley& g, Color color) {
  paint_galley(dl, ImVec2(centre.x - g.size.x * 0.5f, centre.y - g.size.y * 0.5f), g, color);
}

void paint_text(ImDrawList* dl, ImVec2 top_left, std::string_view text, FontRef font, Color color) {
  paint_galley(dl, top_left, galley(text, font), color);
}

void paint_text_centered(ImDrawList* dl, ImVec2 centre, std::string_view text, FontRef font, Color color) {
  paint_galley_centered(dl, centre, galley(text, font), color);
}

Response label(std::string_view text, FontRef font, Color color) {
  const Galley g = galley(text, font);
  // The label is hover-only with Id 0, exactly the galley's size.
  Response r = allocate(g.size, Sense::Hover, 0);
  if (r.visible) paint_galley(painter(), r.rect.Min, g, color);
  return r;
}

// Text sections share the line (bottom-aligned, so texts of one size share a baseline);
// an icon section is centred on the middle of the first text's capital letters, as the
// eye reads a line, and adds no height unless the job has no text.
ImVec2 TextJob::size() const {
  ImVec2 s(0.0f, 0.0f);
  float icon_height = 0.0f;
  bool has_text = false;
  for (const TextSection& sec : sections) {
    const Galley g = galley(sec.text, sec.font);
    // Widths add up across sections, each with its leading space. Icons are left out of the height
    // unless no section is text.
    s.x += sec.leading_space + g.size.x;
    if (is_icon_family(sec.font.family)) {
      icon_height = std::max(icon_height, g.size.y);
    } else {
      s.y = std::max(s.y, g.size.y);
      has_text = true;
    }
  }
  if (!has_text) s.y = icon_height;
  return s;
}

void TextJob::paint(ImDrawList* dl, ImVec2 top_left) const {
  // mid is the first text section's capital middle, measured from the job's top. With bottom
  // alignment that text's top is height - g.size.y. It stays -1 when there is no text, and icons
  // are then bottom-aligned like text.
  const float height = size().y;
  float mid = -1.0f;
  for (const TextSection& sec : sections) {
    if (is_icon_family(sec.font.family)) continue;
    const Galley g = galley(sec.text, sec.font);
    mid = height - g.size.y + mid_line(g.font);
    break;
  }
  float x = top_left.x;
  for (const TextSection& sec : sections) {
    const Galley g = galley(sec.text, sec.font);
    x += sec.leading_space;
    const float y = is_icon_family(sec.font.family) && mid >= 0.0f ? mid - mid_line(g.font) : height - g.size.y;
    paint_galley(dl, ImVec2(x, top_left.y + y), g, sec.color);
    x += g.size.x;
  }
}

// ---- shapes

void fill_rect(ImDrawList* dl, const ImRect& r, float radius, Color c) {
  // A colour with alpha 0 draws nothing at all.
  if (c.a == 0) return;
  dl->AddRectFilled(r.Min, r.Max, to_imgui(c), radius);
}

void stroke_rect_inside(ImDrawList* dl, const ImRect& r, float radius, float width, Color c) {
  // !(width > 0) also turns away a NaN width.
  if (c.a == 0 || !(width > 0.0f)) return;
  const float h = width * 0.5f;
  // Dear ImGui strokes the path half a pixel inside the corners it is given.
  const ImVec2 a(r.Min.x + h - 0.5f, r.Min.y + h - 0.5f);
  const ImVec2 b(r.Max.x - h + 0.5f, r.Max.y - h + 0.5f);
  dl->AddRect(a, b, to_imgui(c), std::max(radius - h, 0.0f), 0, width);
}

void fill_circle(ImDrawList* dl, ImVec2 centre, float radius, Color c) {
  if (c.a == 0 || !(radius > 0.0f)) return;
  dl->AddCircleFilled(centre, radius, to_imgui(c), 0);
}

void line_segment(ImDrawList* dl, ImVec2 a, ImVec2 b, float width, Color c) {
  if (c.a == 0) return;
  dl->AddLine(a, b, to_imgui(c), width);
}

void paint_shadow(ImDrawList* dl, const ImRect& rect, float radius, const Shadow& s) {
  if (s.color.a == 0) return;
  ImRect r(ImVec2(rect.Min.x + s.offset.x - s.spread, rect.Min.y + s.offset.y - s.spread),
           ImVec2(rect.Max.x + s.offset.x + s.spread, rect.Max.y + s.offset.y + s.spread));
  const float half_w = r.GetWidth() * 0.5f;
  const float half_h = r.GetHeight() * 0.5f;
  // The radius is clamped to half the smaller side, so the corner arcs never cross.
  const float rad = std::clamp(radius + s.spread, 0.0f, std::min(half_w, half_h));
  // The feather spans from rad - h to rad + h around the grown rectangle's edge, with h being half
  // the blur.
  const float h = std::max(s.blur, 0.0f) * 0.5f;
  // With no blur, the shadow is a plain filled rounded rectangle.
  if (h <= 0.0f) {
    fill_rect(dl, r, rad, s.color);
    return;
  }
  // Corner centres, then for each corner an arc of points on the inner (solid) and the
  // outer (transparent) edge of the feather.
  constexpr int ARC = 8;
  const ImVec2 centres[4] = {ImVec2(r.Max.x - rad, r.Min.y + rad), ImVec2(r.Max.x - rad, r.Max.y - rad),
                             ImVec2(r.Min.x + rad, r.Max.y - rad), ImVec2(r.Min.x + rad, r.Min.y + rad)};
  const float start_angle[4] = {-0.5f * std::numbers::pi_v<float>, 0.0f, 0.5f * std::numbers::pi_v<float>,
                                std::numbers::pi_v<float>};
  const ImVec2 mid = r.GetCenter();
  const float inner_x = std::max(half_w - h, 0.0f);
  const float inner_y = std::max(half_h - h, 0.0f);
  const ImU32 solid = to_imgui(s.color);
  const ImU32 clear = to_imgui_clear(s.color);
  const ImVec2 uv = dl->_Data->TexUvWhitePixel;
  // The ring has 4 corners of 9 arc points each, so N = 36 points. Each point writes an inner and
  // an outer vertex, which makes 73 vertices with the centre. Each point also adds 9 indices: one
  // fan triangle and a two-triangle quad.
  constexpr int N = 4 * (ARC + 1);
  dl->PrimReserve(3 * N + 6 * N, 2 * N + 1);
  // base is the centre vertex's index. The ring vertices follow it in inner, outer pairs.
  const auto base = static_cast<ImDrawIdx>(dl->_VtxCurrentIdx);
  dl->PrimWriteVtx(mid, uv, solid);
  for (int k = 0; k < 4; ++k) {
    for (int i = 0; i <= ARC; ++i) {
      // Each corner gets a quarter arc from its start angle. With y pointing down, -pi/2 points
      // up, so the first arc runs from the top to the right side of the top-right corner.
      const float a = start_angle[k] + 0.5f * std::numbers::pi_v<float> * static_cast<float>(i) / ARC;
      const ImVec2 dir(std::cos(a), std::sin(a));
      // Clamped into the solid core, which has sharp corners when the blur is wider
      // than the corner radius.
      ImVec2 inner(centres[k].x + (rad - h) * dir.x, centres[k].y + (rad - h) * dir.y);
      // The inner point is clamped into the core rectangle, which is shrunk by h on each side.
      inner.x = std::clamp(inner.x, mid.x - inner_x, mid.x + inner_x);
      inner.y = std::clamp(inner.y, mid.y - inner_y, mid.y + inner_y);
      const ImVec2 outer(centres[k].x + (rad + h) * dir.x, centres[k].y + (rad + h) * dir.y);
      dl->PrimWriteVtx(inner, uv, solid);
      dl->PrimWriteVtx(outer, uv, clear);
    }
  }
  for (int i = 0; i < N; ++i) {
    // j wraps back to 0, closing the ring.
    const int j = (i + 1) % N;
    const auto in_i = static_cast<ImDrawIdx>(base + 1 + 2 * i);
    const auto out_i = static_cast<ImDrawIdx>(in_i + 1);
    const auto in_j = static_cast<ImDrawIdx>(base + 1 + 2 * j);
    const auto out_j = static_cast<ImDrawIdx>(in_j + 1);
    // The fan triangle fills the solid core from the centre. The next two triangles span inner to
    // outer vertices, where the vertex colours fade from solid to clear.
    dl->PrimWriteIdx(base);
    dl->PrimWriteIdx(in_i);
    dl->PrimWriteIdx(in_j);
    dl->PrimWriteIdx(in_i);
    dl->PrimWriteIdx(out_i);
    dl->PrimWriteIdx(out_j);
    dl->PrimWriteIdx(in_i);
    dl->PrimWriteIdx(out_j);
    dl->PrimWriteIdx(in_j);
  }
}

// ---- containers

FrameScope::FrameScope(const FrameStyle& style) : style_(style) {
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  dl_ = w->DrawList;
  start_ = w->DC.CursorPos;
  // A fill-width frame is as wide as the space left on the line, at least 0.
  outer_width_ = style.fill_width ? std::max(available_width(), 0.0f) : 0.0f;
  // Content goes to channel 1. The destructor draws the background in channel 0, which merges
  // beneath it.
  splitter_.Split(dl_, 2);
  splitter_.SetCurrentChannel(dl_, 1);
  // The outer group spans the margins. The inner group at the end of the constructor measures the
  // content alone.
  ImGui::BeginGroup();
  ImGui::SetCursorScreenPos(ImVec2(start_.x + style.margin_left, start_.y + style.margin_top));
  // Content laid out inside the frame sees the right margin as the end of the line.
  saved_work_max_x_ = w->WorkRect.Max.x;
  saved_content_max_x_ = w->ContentRegionRect.Max.x;
  const float right =
      style.fill_width ? start_.x + outer_width_ - style.margin_right : saved_work_max_x_ - style.margin_right;
  w->WorkRect.Max.x = right;
  w->ContentRegionRect.Max.x = std::min(saved_content_max_x_, right);
  ImGui::BeginGroup();
}

FrameScope::~FrameScope() {
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  // Ending the inner group makes its rectangle the last item, which is the content's extent.
  ImGui::EndGroup();
  // The narrowed edges are restored before measuring and before the outer group ends.
  w->WorkRect.Max.x = saved_work_max_x_;
  w->ContentRegionRect.Max.x = saved_content_max_x_;
  const ImRect content(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  // The width runs from the start to the content's right side plus the right margin, and a
  // fill-width frame is at least its outer width.
  float width = content.Max.x + style_.margin_right - start_.x;
  if (style_.fill_width) width = std::max(width, outer_width_);
  const float height = content.Max.y + style_.margin_bottom - start_.y;
  const ImRect outer(start_, ImVec2(start_.x + width, start_.y + height));
  ImGui::SetCursorScreenPos(ImVec2(start_.x, content.Max.y));
  // The Dummy adds the bottom margin as an item, so the outer group and the cursor include it.
  ImGui::Dummy(ImVec2(width, style_.margin_bottom));
  ImGui::EndGroup();
  // Shadow, fill and stroke go under the content in channel 0. Merge then joins the channels in
  // order.
  splitter_.SetCurrentChannel(dl_, 0);
  paint_shadow(dl_, outer, style_.corner_radius, style_.shadow);
  fill_rect(dl_, outer, style_.corner_radius, style_.fill);
  stroke_rect_inside(dl_, outer, style_.corner_radius, style_.stroke.width, style_.stroke.color);
  splitter_.Merge(dl_);
}

PaintSlot::PaintSlot() : dl_(painter()) {
  // Painting starts in channel 1, the foreground. Channel 0 is drawn beneath it when the
  // destructor merges.
  splitter_.Split(dl_, 2);
  splitter_.SetCurrentChannel(dl_, 1);
}

void PaintSlot::background() { splitter_.SetCurrentChannel(dl_, 0); }

void PaintSlot::foreground() { splitter_.SetCurrentChannel(dl_, 1); }

PaintSlot::~PaintSlot() { splitter_.Merge(dl_); }

}  // namespace mireloft
