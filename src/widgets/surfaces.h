#pragma once

#include <optional>
#include <string_view>

#include "widgets/core.h"

namespace mireloft {

// A tab entry of the sidebar: glyph, label, optional count badge; clickable. Each entry's
// hover and selection amounts live under its own Id (from its glyph and label).
Response nav_item(std::string_view glyph, std::string_view label, std::optional<std::string_view> badge, bool selected);
// The title block at the top of a page; the subtitle only when not empty.
void page_header(std::string_view title, std::string_view subtitle);
// The illustration, title and body shown where a list has nothing to show; the
// illustration grows in when it is first drawn.
void empty_state(std::string_view glyph, std::string_view title, std::string_view body);
// A framed figure with a tinted icon tile (the Downloads statistics).
void stat_card(std::string_view glyph, std::string_view value, std::string_view label, Color tint);
// The error line of the sign-in forms.
void tinted_banner(std::string_view message);
// One step of a breadcrumb path; the current step is emphasised and not underlined.
Response breadcrumb_item(std::string_view glyph, std::string_view text, bool current);
// A round avatar with the name's initials on an accent-to-violet gradient.
Response avatar(std::string_view name, float size);
// A glyph at the start of the text drawn from the icon font (1.5 larger), then the rest
// after a gap of 6; otherwise the text alone.
TextJob icon_text(std::string_view text, float size, FontFamily family, Color color);

}  // namespace mireloft
