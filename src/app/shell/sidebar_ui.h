#pragma once

#include "app/shell/client_app.h"

namespace mireloft::app {

// The sidebar of the main screen: logo, page entries, update notice, speeds, account.
void sidebar_ui(ClientApp& app);

}  // namespace mireloft::app
