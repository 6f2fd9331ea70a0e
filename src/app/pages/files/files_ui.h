#pragma once

#include "app/app.h"

namespace mireloft::app {

// The My files branch of the page router: header, toolbar, list, paging, selection
// bar and name dialog.
void files_page_ui(ClientApp& app);

}  // namespace mireloft::app
