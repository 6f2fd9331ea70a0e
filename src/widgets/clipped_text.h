#pragma once

// One line of text cut with an ellipsis where its room ends.

#include <cstddef>
#include <string>
#include <string_view>

#include "widgets/core.h"

namespace mireloft {

// A line of text shows at most this many bytes of it: no window is wide enough for
// more. A longer text is cut there before it is measured, so a one-line text costs
// the same in every frame however long it is.
inline constexpr std::size_t kMaxLineBytes = 4096;

// What one line can show of a text: the text itself, or its first kMaxLineBytes cut
// with an ellipsis. Reads no further.
std::string line_start(std::string_view text);

// Paints one line of text from `pos`, cut with an ellipsis at `max_x`.
void paint_clipped_text(ImDrawList* dl, ImVec2 pos, float max_x, std::string_view text, FontRef font, Color color);
// One line of text at most `max_width` wide, cut with an ellipsis when longer.
Response clipped_label(std::string_view text, FontRef font, Color color, float max_width);

}  // namespace mireloft
