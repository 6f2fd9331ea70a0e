#pragma once

#include "app/app.h"

namespace mireloft::app {

// The Settings branch of the page router: header, the cards in a scroll area, and
// any change of this frame applied after them.
void settings_branch_ui(ClientApp& app);

}  // namespace mireloft::app
