#pragma once

#include <vector>

#include "app/state/notices.h"
#include "theme/palette.h"

namespace mireloft::app {

// The notices in the bottom-right corner, oldest at the top; clicks pass through.
void toast_overlay(const std::vector<Toast>& toasts, const Palette& palette, Instant now);

}  // namespace mireloft::app
