/*
 * A page switch stamps app.entered_at, which the page entrance reads. The Files listing loads only
 * when it is neither loaded nor already loading. A skipped release version is saved to the config
 * at once.
 */
#include "app/shell/sidebar.h"

#include "app/pages/files/files_page.h"
#include "config/config.h"

namespace mireloft::app {

void switch_tab(ClientApp& app, Tab tab) {
  if (app.tab == tab) return;
  app.tab = tab;
  app.entered_at = app.now();
  if (tab == Tab::Files && !app.files_view.loaded && !app.files_view.loading) load_files(app, app.files_view);
}

std::optional<std::string> transfer_badge(const TransferCounts& counts) {
  // For example, 2 running and 3 queued show "5", and a total of zero shows no badge.
  const std::uint64_t n = counts.running + counts.queued;
  if (n == 0) return std::nullopt;
  return std::to_string(n);
}

bool update_notice_visible(const ClientApp& app) {
  return app.update && app.update->version != app.config.skipped_version;
}

void skip_update(ClientApp& app) {
  if (!app.update) return;
  app.config.skipped_version = app.update->version;
  save_config(app.config);
}

// The offset is the Tab's integer value times 43, so a value of 2 gives 86.
float nav_highlight_offset(Tab tab) { return 43.0f * static_cast<float>(static_cast<int>(tab)); }

}  // namespace mireloft::app
