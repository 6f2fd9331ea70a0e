#pragma once

// A group of items kept whole at the right edge of a row, whatever its width: the
// width it had in one frame places it in the next.

#include <string_view>

#include "widgets/core.h"

namespace mireloft {

// Starts the group at the right edge of the row from `row_start`, `row_width` wide,
// where its width kept under `id` puts it.
void begin_right_group(std::string_view id, ImVec2 row_start, float row_width);
// Ends the group (in the same ID scope) and keeps its width for the next frame; the width.
float end_right_group(std::string_view id);
// A 20-point spinner in `color` as the group's first item, on a row 36 high from
// `row_top`; the next item follows `gap` after it, at the row's top.
void group_spinner(float row_top, float gap, Color color);

}  // namespace mireloft
