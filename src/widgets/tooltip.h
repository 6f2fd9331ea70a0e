#pragma once

// The kit's tooltip: a text on the popup surface with the kit's padding, placed under
// the item it describes (above it near the window's bottom edge) so that it never
// covers the row of controls the item stands in.

#include <imgui.h>
#include <imgui_internal.h>

#include <string_view>

namespace mireloft {

// Inner padding of a tooltip, as the kit's buttons pad their label.
inline const ImVec2 TOOLTIP_PADDING{12.0f, 6.0f};
// Distance between the item and its tooltip, and from the window's edges.
inline constexpr float TOOLTIP_GAP = 6.0f;
// Tooltips wider than this wrap their text.
inline constexpr float TOOLTIP_MAX_WIDTH = 420.0f;

// Where a tooltip of `size` goes for an item at `item` in a display of `display`:
// horizontally centred on the item and kept inside the display, below the item, or
// above it when it would cross the display's bottom edge.
ImVec2 tooltip_position(const ImRect& item, ImVec2 size, ImVec2 display);

// Shows `text` as the tooltip of the last item while that item is hovered (not when
// it is disabled); nothing for an empty text. Call right after the item.
void item_tooltip(std::string_view text);

// Shows `text` as a tooltip for the item at `item` (already known to be hovered).
void tooltip_for(const ImRect& item, std::string_view text);

}  // namespace mireloft
