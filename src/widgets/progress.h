#pragma once

#include <string_view>

#include "widgets/core.h"

namespace mireloft {

// The thin progress bar: a track, a fill gliding toward `fraction` (clamped to 0..1)
// over 0.45 s, and, while `moving`, a light band running along the fill. The shown
// fraction lives under `key` alone, so a row keeps its fill when the list around it
// changes; keys must be unique per bar.
Response progress_bar(std::string_view key, float width, float fraction, Color fill, bool moving);

// Grey placeholder rows with a sweeping sheen, shown while a list loads.
void skeleton_rows(int count, float row_height);

}  // namespace mireloft
