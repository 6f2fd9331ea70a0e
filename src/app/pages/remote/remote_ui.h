#pragma once

// The Remote upload page: the address card and the job rows.

#include <vector>

#include "app/app.h"
#include "app/pages/remote/remote_page.h"

namespace mireloft::app {

void remote_page_ui(ClientApp& app);
// Every job row in list order; a row's button fills the frame's copy or cancel slot.
void remote_jobs_ui(ClientApp& app, const std::vector<RemoteJobRow>& jobs, RemoteSlots& slots);

}  // namespace mireloft::app
