/*
 * Turns transfer counts and byte figures into the texts and fractions that the Downloads and
 * Uploads rows and headers show, using the shared placeholder and size formatting helpers.
 */
#include "app/pages/transfers/transfer_list.h"

#include <algorithm>
#include <cstdio>

#include "i18n/strings.h"
#include "util/format.h"

namespace mireloft::app {

std::string transfers_subtitle(std::string_view idle, std::string_view active, std::uint64_t running, double speed) {
  // With nothing running, the idle text is returned as it is, so the active text's placeholders
  // are never filled.
  if (running == 0) return std::string(idle);
  return fill_placeholders(active, {{"n", std::to_string(running)}, {"speed", format_speed(speed)}});
}

float transfer_fraction(std::uint64_t moved, std::uint64_t size, bool finished) {
  // Divides in double so that large byte counts keep their precision before narrowing to float;
  // for example, 150 of 100 bytes gives 1.5, which is capped to 1.
  if (size > 0) return std::min(static_cast<float>(static_cast<double>(moved) / static_cast<double>(size)), 1.0f);
  return finished ? 1.0f : 0.0f;
}

std::string percent_text(float fraction) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.0f%%", static_cast<double>(fraction) * 100.0);
  return buf;
}

std::string transfer_figures(bool running, bool finished, std::uint64_t moved, std::uint64_t size, double speed) {
  if (running) {
    // Guards the unsigned subtraction: if moved passed size it would wrap to a huge number, so the
    // time left is taken from 0 instead.
    const std::uint64_t left = moved > size ? 0 : size - moved;
    return format_speed(speed) + "  \u00b7  " + format_eta(left, speed);
  }
  if (finished) return format_size(size);
  return format_size(moved) + " / " + format_size(size);
}

}  // namespace mireloft::app
