#pragma once

// The decisions of the sidebar, apart from its drawing: page switches, the count
// badges, the update notice and the highlight's place.

#include <optional>
#include <string>

#include "app/shell/client_app.h"
#include "app/state/aggregates.h"

namespace mireloft::app {

// Shows another page: stamps the entrance time, and loads the My files listing the
// first time that page is shown. The current page again changes nothing.
void switch_tab(ClientApp& app, Tab tab);

// The count of a page entry's badge: active and waiting transfers, when any.
std::optional<std::string> transfer_badge(const TransferCounts& counts);

// The update notice shows while a newer release is known that was not put off.
bool update_notice_visible(const ClientApp& app);
// Later: the release's version is skipped from now on, also after a restart.
void skip_update(ClientApp& app);

// The highlight's offset below the first entry's top for a page (entries 43 apart).
float nav_highlight_offset(Tab tab);

}  // namespace mireloft::app
