#pragma once

// The page entrance: after a sign-in or a page switch the page fades in and rises
// from 18 points below its place over 0.32 s.

namespace mireloft::app {

struct Entrance {
  bool moving = false;   // false: the page is at rest (full opacity, no offset)
  float opacity = 1.0f;  // 0..1
  float offset = 0.0f;   // points of space above the page, snapped to 1/32
};

// The entrance `seconds` after the page was entered.
Entrance entrance_at(float seconds);

}  // namespace mireloft::app
