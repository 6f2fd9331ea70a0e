#pragma once

// What the pages share around their content: the header row with the page's
// toolbar, the frame of a page's main card, and the lines under a box.

#include <functional>
#include <string_view>

#include "widgets/core.h"

namespace mireloft {

// A header row: the title block on the left (cut with an ellipsis when too long),
// the page's toolbar at the right edge, centred vertically. The toolbar draws its
// items in on-screen order, left to right, with add_space_x(6) between them; the
// row measures it and keeps it whole at the right edge, remembering its size under
// `id` (one per page: pages' toolbars differ).
void page_header_row(std::string_view id, std::string_view title, std::string_view subtitle,
                     const std::function<void()>& toolbar);
// The frame of a page's main card.
FrameStyle card_frame(const Palette& palette, bool dark);
// One line under a box: an info glyph and a muted text that wraps.
void note_line(std::string_view text, const Palette& palette);
// The same line with its own glyph and text colours.
void info_line(std::string_view text, Color glyph_color, Color text_color);

}  // namespace mireloft
