/*
 * Decides where dropped files go and what the overlay shows: in My files outside the trash, the
 * open folder overrides the Uploads page's destination; drop_ring animates the rings.
 */
#include "app/shell/drop.h"

#include <algorithm>
#include <cmath>

#include "i18n/strings.h"

namespace mireloft::app {

namespace {

bool into_open_folder(const ClientApp& app) { return app.tab == Tab::Files && !app.files_view.trash; }

}  // namespace

// Outer none: no override; inner none: the root.
std::optional<std::optional<std::int64_t>> drop_override(const ClientApp& app) {
  if (!into_open_folder(app)) return std::nullopt;
  return app.files_view.folder;
}

std::string drop_destination_text(const ClientApp& app) {
  if (!into_open_folder(app)) return app.uploads_view.target_label;
  std::string text(app.strings->up_root);
  if (!app.files_view.crumbs.empty()) text += " \u203A " + app.files_view.crumbs.back().name;
  return text;
}

// Example: seconds 1, phase 0 gives t 0.7, radius 89 and alpha 0.135 × 255, about 34.
DropRing drop_ring(double seconds, float phase) {
  const double t = seconds * 0.7 + phase;
  const auto p = static_cast<float>(t - std::floor(t));
  DropRing ring;
  ring.radius = 40.0f + 70.0f * p;
  ring.alpha = static_cast<std::uint8_t>(std::clamp(0.45f * (1.0f - p), 0.0f, 1.0f) * 255.0f);
  return ring;
}

}  // namespace mireloft::app
