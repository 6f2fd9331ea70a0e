#pragma once

#include <optional>
#include <string>

#include "app/app.h"

namespace mireloft::app {

// The screen shown while a stored session is checked, and its failure.
void connecting_screen_ui(ClientApp& app, const std::optional<std::string>& error);
// The logo image at size x size at the layout's next place; nothing without a logo.
void draw_logo(const ClientApp& app, float size);
// The logo on a white rounded tile, always size x size.
void logo_mark(const ClientApp& app, float size);

}  // namespace mireloft::app
