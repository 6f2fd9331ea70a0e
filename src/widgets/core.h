#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "theme/color.h"
#include "theme/fonts.h"
#include "theme/kit.h"
#include "theme/visuals.h"

// The widget library's common ground: allocating a widget's rectangle in the current
// window's layout, its interaction, fonts at any size, one-line text layout and the
// painting helpers that take the kit's premultiplied colours.
namespace mireloft {

enum class Sense : std::uint8_t { Hover, Click };

// What a widget reports about the pointer and the keyboard in this frame.
struct Response {
  ImGuiID id = 0;
  ImRect rect;
  bool visible = false;  // inside the clip rectangle: painted and interactive
  bool enabled = true;
  bool hovered = false;
  bool held = false;     // the primary button is held down on it
  bool clicked = false;  // a primary click, or the keyboard's activation
  bool changed = false;
  bool has_focus = false;
  bool gained_focus = false;
  bool lost_focus = false;
};

// False inside ImGui::BeginDisabled().
bool ui_enabled();
// The Id at the top of the current ID stack (the enclosing "ui").
ImGuiID ui_id();
// The current window's draw list.
ImDrawList* painter();
// Width left on the current line of the layout.
float available_width();
// Moves the cursor down by `points` (on top of the item spacing already there).
void add_space(float points);
// Places the next item on the same line, `points` right of the previous one.
void add_space_x(float points);

// Lays out `size` at the cursor and senses hover or clicks on it under `id`. A widget
// that only senses hover may pass id 0.
Response allocate(ImVec2 size, Sense sense, ImGuiID id);
// Senses hover or clicks on a rectangle inside an already laid-out widget, clipped to the
// clip rectangle (the stepper's buttons, the password toggle).
Response interact(const ImRect& rect, ImGuiID id, Sense sense);
// The pointing hand while hovered.
void hand_cursor_if(bool hovered);

// Makes a FontRef the current font of Dear ImGui's own widgets for a scope.
class ScopedFont {
 public:
  explicit ScopedFont(FontRef ref);
  ~ScopedFont();
  ScopedFont(const ScopedFont&) = delete;
  ScopedFont& operator=(const ScopedFont&) = delete;

 private:
  float base_size_;
  float size_;
  float shared_size_;
};

// The text as one line shows it: each run of control characters (C0 ones such as the
// line feed, carriage return and tab, DEL, C1 ones, and the line and paragraph
// separators U+2028 and U+2029) becomes one space, so that a name or a status text
// never starts a second line over what lies below. A text without any is copied as it
// is. For drawing only: the text itself is what gets sent, stored or written.
std::string one_line_text(std::string_view text);

// One text laid out on one line in one font; painted in whatever colour is given then.
struct Galley {
  // One line of the text (one_line_text) as the font holds it (icons of the icon
  // families moved, glyph_text); sizes are measured on it.
  std::string text;
  FontPick font;
  ImVec2 size{0.0f, 0.0f};
};
Galley galley(std::string_view text, FontRef font);
// A one-line layout at size 13 in a family (segment labels).
Galley layout_text(std::string_view text, FontFamily family);
// Paints at the nearest whole pixel (Dear ImGui would cut the position down to one,
// which lifts text and icons by up to a pixel).
void paint_galley(ImDrawList* dl, ImVec2 top_left, const Galley& g, Color color);
// The top at which an icon painted beside `text` (painted with its top at `text_top`)
// stands on the middle of the text's capitals, as the eye lines them up.
float icon_top_beside(const Galley& icon, const Galley& text, float text_top);
// Paints the galley with its centre at `centre`.
void paint_galley_centered(ImDrawList* dl, ImVec2 centre, const Galley& g, Color color);
void paint_text(ImDrawList* dl, ImVec2 top_left, std::string_view text, FontRef font, Color color);
void paint_text_centered(ImDrawList* dl, ImVec2 centre, std::string_view text, FontRef font, Color color);

// A non-interactive one-line text item.
Response label(std::string_view text, FontRef font, Color color);

// Several texts in a row, each in its own font and colour (one laid-out job).
struct TextSection {
  std::string text;
  FontRef font;
  Color color;
  float leading_space = 0.0f;
};
struct TextJob {
  std::vector<TextSection> sections;
  ImVec2 size() const;
  void paint(ImDrawList* dl, ImVec2 top_left) const;
};

// Painting with premultiplied colours.
void fill_rect(ImDrawList* dl, const ImRect& r, float radius, Color c);
// A stroke of `width` lying inside the rectangle's edge.
void stroke_rect_inside(ImDrawList* dl, const ImRect& r, float radius, float width, Color c);
void fill_circle(ImDrawList* dl, ImVec2 centre, float radius, Color c);
void line_segment(ImDrawList* dl, ImVec2 a, ImVec2 b, float width, Color c);
// A soft shadow: the rectangle moved by the offset, grown by the spread, its edge
// feathered over the blur width.
void paint_shadow(ImDrawList* dl, const ImRect& r, float radius, const Shadow& s);

// A framed container: its background is painted behind the content once the content's
// size is known.
struct FrameStyle {
  Color fill;
  Stroke stroke;
  float corner_radius = 0.0f;
  float margin_left = 0.0f;
  float margin_right = 0.0f;
  float margin_top = 0.0f;
  float margin_bottom = 0.0f;
  Shadow shadow;            // none while its colour is transparent
  bool fill_width = false;  // as wide as the available width
};
class FrameScope {
 public:
  explicit FrameScope(const FrameStyle& style);
  ~FrameScope();
  FrameScope(const FrameScope&) = delete;
  FrameScope& operator=(const FrameScope&) = delete;

 private:
  FrameStyle style_;
  ImDrawListSplitter splitter_;
  ImDrawList* dl_ = nullptr;
  ImVec2 start_{0.0f, 0.0f};
  float outer_width_ = 0.0f;
  float saved_work_max_x_ = 0.0f;
  float saved_content_max_x_ = 0.0f;
};

// A draw-list slot reserved now and filled later, so a background painted after its
// content lies beneath it.
class PaintSlot {
 public:
  PaintSlot();
  // Paints into the slot from here until the next call of foreground().
  void background();
  void foreground();
  ~PaintSlot();
  PaintSlot(const PaintSlot&) = delete;
  PaintSlot& operator=(const PaintSlot&) = delete;

 private:
  ImDrawListSplitter splitter_;
  ImDrawList* dl_;
};

}  // namespace mireloft
