#pragma once

// The notices in the window's corner: their record and their timing.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/state/host.h"

namespace mireloft::app {

enum class ToastKind : std::uint8_t { Info = 0, Error = 1 };

struct Toast {
  std::string text;
  Instant shown_at;
  ToastKind kind = ToastKind::Info;
};

inline constexpr std::size_t kMaxToasts = 4;
inline constexpr double kToastLifeSeconds = 3.8;

// Drops every notice 3.8 s old or older, keeping the order of the rest.
void prune_toasts(std::vector<Toast>& toasts, Instant now);
// Age of a notice in seconds (0 when the clock reads earlier than its start).
float toast_age(const Toast& toast, Instant now);
// Opacity of a notice of this age: fades in over 0.18 s and out over the last 0.35 s.
float toast_alpha(float age);
// Horizontal anchor offset of the stack when the newest notice has this age.
float toast_slide_offset(float newest_age);

}  // namespace mireloft::app
