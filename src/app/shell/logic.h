#pragma once

// The per-frame logic of the application, run at the top of every frame before
// anything is drawn: request results, completed uploads, the speed sample, the
// completion notices and effects, and the pace of the next frame.

#include <string>
#include <unordered_set>
#include <vector>

#include "app/shell/client_app.h"
#include "app/state/aggregates.h"

namespace mireloft::app {

// One frame's logic, in this order: events, completed uploads, speed sample,
// completion notices (on the main screen), redraw pace.
void logic(ClientApp& app);

// Applies one request result to the state; a result of an earlier session is
// dropped.
void apply_event(ClientApp& app, SessionEvent event);

// The names of finished tasks not announced before, in list order; their uids
// join `reported`. `seen`: the reading of the check before, whose finished tasks
// need no second look when the list is still the same.
std::vector<std::string> finished_download_names(const DownloadSnapshot& downloads,
                                                 std::unordered_set<std::uint64_t>& reported,
                                                 const DownloadSnapshot* seen = nullptr);
std::vector<std::string> finished_upload_names(const UploadSnapshot& uploads,
                                               std::unordered_set<std::uint64_t>& reported,
                                               const UploadSnapshot* seen = nullptr);

// Seconds within which the next frame is due at rest: 0.25 while transfers or
// remote jobs are active or a notice shows, else 1. The counts are the frame's;
// without them the lists are read here.
double idle_redraw_seconds(const ClientApp& app, const TransferCounts& downloads, const TransferCounts& uploads);
double idle_redraw_seconds(const ClientApp& app);

}  // namespace mireloft::app
