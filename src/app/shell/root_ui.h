#pragma once

// The drawing of the whole window, once per frame after the frame logic.

#include <filesystem>
#include <vector>

#include "app/shell/client_app.h"

namespace mireloft::app {

// Files dragged over or dropped on the window in this frame.
struct DroppedInput {
  bool hovering = false;
  std::vector<std::filesystem::path> dropped;
};

// Draws the current screen, queues dropped files for upload on the main screen,
// then the notices and the particle effects above everything.
void root_ui(ClientApp& app, const DroppedInput& input);

}  // namespace mireloft::app
