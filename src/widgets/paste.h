#pragma once

// A paste into a text box from a button: it takes three frames. The click asks for it;
// in the next frame the keyboard focus moves into the box; in the frame after, the
// window pastes, and its keys arrive with the frame after that, when the box holds
// the focus.

#include <string_view>

namespace mireloft {

// The Paste button was clicked: the box named by `key` gets the paste.
void request_paste(std::string_view key);
// Called right before the box is drawn, with the same key in the same ID scope: true
// in the frame in which the window must paste the clipboard into the focused field.
bool paste_due(std::string_view key);

}  // namespace mireloft
