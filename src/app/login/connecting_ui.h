#pragma once

#include <optional>
#include <string>

#include "app/app.h"

namespace mireloft::app {

// The screen shown while a stored session is checked, and its failure.
void connecting_screen_ui(ClientApp& app, const std::optional<std::string>& error);

}  // namespace mireloft::app
