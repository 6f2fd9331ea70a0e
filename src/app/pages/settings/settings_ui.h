#pragma once

// The Settings page drawn, with its Account and About cards.

#include "app/pages/uploads/uploads_view.h"
#include "app/state/core.h"

namespace mireloft::app {

// The Settings branch of the page router: header, the cards in a scroll area, and
// any change of this frame applied after them. True when the Account card's Sign
// out was clicked (the shell signs out).
bool settings_branch_ui(AppCore& core, UploadsView& uploads);

}  // namespace mireloft::app
