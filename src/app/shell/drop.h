#pragma once

// Files dropped on the main screen: where they go and what the overlay says and
// draws while they hover.

#include <cstdint>
#include <optional>
#include <string>

#include "app/shell/client_app.h"

namespace mireloft::app {

// The destination that replaces the Uploads page's for dropped files: the folder
// open in My files (none inside: the root); none outside My files or in the trash.
std::optional<std::optional<std::int64_t>> drop_override(const ClientApp& app);

// The destination named by the overlay's subtitle.
std::string drop_destination_text(const ClientApp& app);

// One of the overlay's three rings at input time `seconds`; `phase` is 0, 1/3 or 2/3.
struct DropRing {
  float radius = 0.0f;
  std::uint8_t alpha = 0;
};
DropRing drop_ring(double seconds, float phase);

}  // namespace mireloft::app
