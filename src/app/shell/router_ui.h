#pragma once

// The page router of the main screen and the frame the pages share.

#include <cstdint>
#include <functional>
#include <string_view>

#include "app/app.h"
#include "widgets/core.h"

namespace mireloft::app {

// Draws the page of the current tab (with the entrance animation after a page
// switch); `files_hovering`: files are being dragged over the window.
void pages_ui(ClientApp& app, bool files_hovering = false);

// A header row: the title block on the left (cut with an ellipsis when too long),
// the page's toolbar at the right edge, centred vertically. The toolbar draws its
// items in on-screen order, left to right, with add_space_x(6) between them; the
// row measures it and keeps it whole at the right edge.
void page_header_row(std::string_view title, std::string_view subtitle, const std::function<void()>& toolbar);
// The frame of a page's main card.
FrameStyle card_frame(const Palette& palette, bool dark);
// One line under a box: an info glyph and a muted text that wraps.
void note_line(std::string_view text, const Palette& palette);
// The same line with its own glyph and text colours.
void info_line(std::string_view text, Color glyph_color, Color text_color);

// One line of text at most `max_width` wide, cut with an ellipsis when longer.
Response clipped_label(std::string_view text, FontRef font, Color color, float max_width);
// Paints one line of text from `pos`, cut with an ellipsis at `max_x`.
void paint_clipped_text(ImDrawList* dl, ImVec2 pos, float max_x, std::string_view text, FontRef font, Color color);
// Names a row's widgets after its task or job (never after its place in the list),
// so a button acts on the item it was drawn for when the list changes.
class RowIdScope {
 public:
  explicit RowIdScope(std::uint64_t key);
  ~RowIdScope();
  RowIdScope(const RowIdScope&) = delete;
  RowIdScope& operator=(const RowIdScope&) = delete;
};

}  // namespace mireloft::app
