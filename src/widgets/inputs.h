#pragma once

#include <string>
#include <string_view>

#include "widgets/core.h"

namespace mireloft {

// The framed single-line text input: an optional leading glyph (empty for none), a hint
// shown while empty, and, when `password_shown` is given, masking with a show / hide
// toggle that flips the caller's flag. `id` names the edit's state in the current ID
// stack; `height` is the frame's (38 unless a row of other controls asks for less).
// Returns the inner edit's response (changed, focus, lost focus).
Response text_field(std::string_view id, std::string& text, std::string_view glyph, std::string_view hint, float width,
                    bool* password_shown = nullptr, float height = 38.0f);

// The framed multi-line box (pasted links, addresses), `rows` lines high and as wide as
// the available width; its edit state lives under `id` in the current ID stack.
Response text_area(std::string_view id, std::string& text, std::string_view hint, int rows);

// True when this frame's input holds a press of Enter (also with modifiers, also repeats).
bool enter_pressed();

}  // namespace mireloft
