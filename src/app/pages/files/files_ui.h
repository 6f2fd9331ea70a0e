#pragma once

// The My files page drawn.

#include "app/pages/files/files_view.h"
#include "app/pages/uploads/uploads_view.h"
#include "app/state/core.h"

namespace mireloft::app {

// The My files branch of the page router: header, toolbar, list, paging, selection
// bar and name dialog; "Upload here" sends files to the open folder through the
// Uploads page's destination.
void files_page_ui(AppCore& core, FilesView& view, UploadsView& uploads);

}  // namespace mireloft::app
