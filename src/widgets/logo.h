#pragma once

// The program's logo, drawn from its texture.

#include <cstdint>
#include <optional>

namespace mireloft {

// The logo at size x size at the layout's next place; nothing without a texture.
void draw_logo(std::optional<std::uintptr_t> texture, float size);
// The logo on a white rounded tile, always size x size (the tile alone without a texture).
void logo_mark(std::optional<std::uintptr_t> texture, float size);

}  // namespace mireloft
