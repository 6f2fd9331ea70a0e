/*
 * Positions hand-placed row items, then reserves the row's box with a Dummy so the layout goes on
 * below.
 */
#include "widgets/row_layout.h"

#include <cmath>

namespace mireloft {

void place_centred(float x, float top, float row_height, float item_height) {
  ImGui::SetCursorScreenPos(ImVec2(x, top + std::round((row_height - item_height) * 0.5f)));
}

void close_row(ImVec2 start, float width, float height) {
  ImGui::SetCursorScreenPos(start);
  ImGui::Dummy(ImVec2(width, height));
}

}  // namespace mireloft
