#include "app/shell/notices_ui.h"

namespace mireloft::app {

void toast_overlay(const std::vector<Toast>&, const Palette&, Instant) {}

}  // namespace mireloft::app
