#pragma once

#include <cstdint>
#include <string>

namespace mireloft {

// "{} B" below 1 KiB, else KB .. PB with 2, 1 or 0 decimals.
std::string format_size(std::uint64_t bytes);
// "—" at or below 0.5 B/s, else the size of the whole bytes per second and "/s".
std::string format_speed(double bytes_per_second);
// Remaining time: "—", "{}s", "{}m {:02}s", "{}h {:02}m" or "{}d {}h".
std::string format_eta(std::uint64_t remaining, double bytes_per_second);

}  // namespace mireloft
