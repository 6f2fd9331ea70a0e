#pragma once

// One line of text cut with an ellipsis where its room ends.

#include <string_view>

#include "widgets/core.h"

namespace mireloft {

// Paints one line of text from `pos`, cut with an ellipsis at `max_x`.
void paint_clipped_text(ImDrawList* dl, ImVec2 pos, float max_x, std::string_view text, FontRef font, Color color);
// One line of text at most `max_width` wide, cut with an ellipsis when longer.
Response clipped_label(std::string_view text, FontRef font, Color color, float max_width);

}  // namespace mireloft
