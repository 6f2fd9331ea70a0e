#pragma once

// The page router of the main screen: the page of the current tab, with the
// entrance animation after a page switch.

#include "app/shell/client_app.h"

namespace mireloft::app {

// Draws the page of the current tab (with the entrance animation after a page
// switch); `files_hovering`: files are being dragged over the window.
void pages_ui(ClientApp& app, bool files_hovering = false);

}  // namespace mireloft::app
