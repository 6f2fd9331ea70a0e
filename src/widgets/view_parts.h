#pragma once

// Small drawing pieces that screens and pages share: a fade over everything drawn in a
// scope, wrapped and cut text, links, the spinner, and a narrower layout column.

#include <cstddef>
#include <string>
#include <string_view>

#include "widgets/core.h"

namespace mireloft {

// Everything drawn into the current window between construction and destruction is
// faded to `opacity` (premultiplied colours keep their hue).
class OpacityScope {
 public:
  explicit OpacityScope(float opacity);
  ~OpacityScope();
  OpacityScope(const OpacityScope&) = delete;
  OpacityScope& operator=(const OpacityScope&) = delete;

 private:
  ImDrawList* dl_;
  int start_;
  float opacity_;
};

// Lays out the current window's items between `left` and `right` for a scope, from
// the cursor's place downwards.
class ColumnScope {
 public:
  ColumnScope(float left, float right);
  ~ColumnScope();
  ColumnScope(const ColumnScope&) = delete;
  ColumnScope& operator=(const ColumnScope&) = delete;

 private:
  float saved_work_max_x_;
  float saved_content_max_x_;
  float saved_indent_;
};

// The lines of `text` in `font` at most `wrap_width` wide (break_lines). A text is
// broken into lines once per font and width: later frames take the kit's copy.
Wrapping wrap_text(std::string_view text, const FontPick& font, float wrap_width);
// The size of a text wrapped at `wrap_width`, of at most `max_lines` lines (0: all).
ImVec2 wrapped_size(std::string_view text, FontRef font, float wrap_width, std::size_t max_lines = 0);
// A text item wrapping at `wrap_width`; with `centred` every line is centred on it.
// With `max_lines` (0: all) the text shows at most that many lines; when some are
// left out, the last one shown ends with an ellipsis.
Response wrapped_label(std::string_view text, FontRef font, Color color, float wrap_width, bool centred = false,
                       std::size_t max_lines = 0);
// The text cut with an ellipsis so that it fits `width` in `font`.
std::string fit_with_ellipsis(std::string_view text, FontRef font, float width);
// A clickable text with the pointing hand on hover.
Response link_label(std::string_view text, FontRef font, Color color);
// A turning arc of `size` points, asking for frames while shown.
Response spinner(float size, Color color);
// Places the next item so that an item `width` wide is centred on the available width.
void centre_next_item(float width);

}  // namespace mireloft
