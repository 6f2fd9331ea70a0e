#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "widgets/core.h"

namespace mireloft {

enum class ButtonKind : std::uint8_t { Primary = 0, Secondary = 1, Ghost = 2, Danger = 3 };

// The labelled push button in one of four looks. `icon` is a glyph or empty for none;
// an empty label means an icon-only button. Its Id comes from the icon and the label in
// the current ID stack; text after "##" in the label is part of the Id but not shown.
Response button(ButtonKind kind, std::string_view icon, std::string_view label, float min_width, float height);
inline Response button(ButtonKind kind, std::string_view icon, std::string_view label) {
  return button(kind, icon, label, 0.0f, 34.0f);
}

// The width `button` gives itself for this glyph, label and height (no minimum width).
float button_width(std::string_view icon, std::string_view label, float height);

// The small square glyph button of rows and toolbars; the tooltip shows on hover when
// not empty. With a tint the glyph always shows the tint and the hover fill is a wash of it.
Response icon_button(std::string_view glyph, std::string_view tooltip, std::optional<Color> tint = std::nullopt);

// The visible part of a label ("Save##dialog" shows "Save").
std::string_view shown_text(std::string_view label);

}  // namespace mireloft
