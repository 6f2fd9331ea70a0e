#pragma once

// The page router of the main screen and the frame the pages share.

#include <functional>
#include <string_view>

#include "app/app.h"
#include "widgets/core.h"

namespace mireloft::app {

// Draws the page of the current tab (with the entrance animation after a page switch).
void pages_ui(ClientApp& app);

// A header row: the title block on the left (cut with an ellipsis when too long),
// the page's toolbar on the right, laid out right to left.
void page_header_row(std::string_view title, std::string_view subtitle, const std::function<void()>& toolbar);
// The frame of a page's main card; `margin` overrides the inner margin on every side
// when given (left/right, top/bottom).
FrameStyle card_frame(const Palette& palette, bool dark);
// One line under a box: an info glyph and a muted text that wraps.
void note_line(std::string_view text, const Palette& palette);

}  // namespace mireloft::app
