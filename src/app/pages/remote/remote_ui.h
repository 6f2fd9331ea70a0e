#pragma once

// The Remote upload page: the address card (its destination is the Uploads page's)
// and the job rows.

#include <vector>

#include "app/pages/remote/remote_page.h"
#include "app/pages/uploads/uploads_view.h"

namespace mireloft::app {

void remote_page_ui(AppCore& core, RemoteView& view, UploadsView& uploads);
// Every job row in list order; a row's button fills the frame's copy or cancel slot.
void remote_jobs_ui(const AppCore& core, const std::vector<RemoteJobRow>& jobs, RemoteSlots& slots);

}  // namespace mireloft::app
