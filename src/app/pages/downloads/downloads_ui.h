#pragma once

// The Downloads page: the link box, the statistics, the filter and the task rows.

#include <memory>
#include <vector>

#include "app/pages/downloads/downloads_page.h"
#include "app/state/aggregates.h"

namespace mireloft::app {

// The whole page (the Downloads branch of the page router), from the frame's
// reading of the download list; without one, the list is read here.
void downloads_page_ui(AppCore& core, DownloadsView& view, const DownloadSnapshot& downloads);
void downloads_page_ui(AppCore& core, DownloadsView& view);
// One task's row, 70 points high across the available width; its buttons append
// to `actions`.
void download_row_ui(AppCore& core, DownloadsView& view, download::DownloadTask& task,
                     std::vector<DownloadRowAction>& actions);

}  // namespace mireloft::app
