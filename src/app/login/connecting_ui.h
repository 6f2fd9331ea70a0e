#pragma once

// The connecting screen: the logo and a spinner while a stored session is checked,
// and its failure with Retry and Sign out.

#include <optional>
#include <string>

#include "app/state/core.h"

namespace mireloft::app {

// Draws the screen; true when Sign out was clicked (the shell signs out).
bool connecting_screen_ui(AppCore& core, const std::optional<std::string>& error);

}  // namespace mireloft::app
