#pragma once

// Rows laid out by hand: an item placed centred on a row's height, and the layout
// going on under the row.

#include "widgets/core.h"

namespace mireloft {

// Puts the cursor at `x` where an item `item_height` high stands centred on the row
// from `top`, `row_height` high (rounded to whole points).
void place_centred(float x, float top, float row_height, float item_height);
// Ends a row whose items were placed by hand: the layout goes on under it.
void close_row(ImVec2 start, float width, float height);

}  // namespace mireloft
