#include "util/format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace mireloft {

namespace {

constexpr const char* kEmDash = "\u2014";

// The float-to-integer conversion of a rate or a time, saturating: NaN and
// negative values give 0, values past the range give the largest count.
std::uint64_t saturate_to_u64(double v) {
  if (std::isnan(v) || v <= 0.0) return 0;
  if (v >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(v);
}

}  // namespace

std::string format_size(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  static constexpr const char* units[] = {"KB", "MB", "GB", "TB", "PB"};
  double value = static_cast<double>(bytes) / 1024.0;
  int unit = 0;
  while (value >= 1024.0 && unit < 4) {
    value /= 1024.0;
    ++unit;
  }
  // to_chars, unlike printf, writes "." whatever the C locale says; a file picker
  // or library that calls setlocale must not turn "1.50 KB" into "1,50 KB".
  const int decimals = value < 10.0 ? 2 : value < 100.0 ? 1 : 0;
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  if (ec != std::errc{}) return std::to_string(bytes) + " B";
  return std::string(buf, end) + " " + units[unit];
}

std::string format_speed(double bytes_per_second) {
  if (std::isnan(bytes_per_second) || bytes_per_second <= 0.5) return kEmDash;
  return format_size(saturate_to_u64(bytes_per_second)) + "/s";
}

std::string format_eta(std::uint64_t remaining, double bytes_per_second) {
  if (remaining == 0 || std::isnan(bytes_per_second) || bytes_per_second < 1.0) return kEmDash;
  // Half a second rounds up; floor(x + 0.5) does that for the positive values here.
  const std::uint64_t s = saturate_to_u64(std::floor(static_cast<double>(remaining) / bytes_per_second + 0.5));
  char buf[64];
  if (s < 60) {
    std::snprintf(buf, sizeof buf, "%llus", static_cast<unsigned long long>(s));
  } else if (s < 3600) {
    std::snprintf(buf, sizeof buf, "%llum %02llus", static_cast<unsigned long long>(s / 60),
                  static_cast<unsigned long long>(s % 60));
  } else if (s < 86400) {
    std::snprintf(buf, sizeof buf, "%lluh %02llum", static_cast<unsigned long long>(s / 3600),
                  static_cast<unsigned long long>((s % 3600) / 60));
  } else {
    std::snprintf(buf, sizeof buf, "%llud %lluh", static_cast<unsigned long long>(s / 86400),
                  static_cast<unsigned long long>((s % 86400) / 3600));
  }
  return buf;
}

}  // namespace mireloft
