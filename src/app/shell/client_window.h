#pragma once

// Start-up of the application in its window: the window options, the application
// object made once per run of the window runner, and shutdown.

#include <memory>

#include "app/window/runner.h"

namespace mireloft::app {

NativeOptions build_native_options(Renderer renderer);
// Builds the application inside the new window, in start-up order.
std::unique_ptr<WindowApp> create_app(WindowContext& window);

}  // namespace mireloft::app
