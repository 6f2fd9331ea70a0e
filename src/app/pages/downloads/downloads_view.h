#pragma once

// The Downloads page's state.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace mireloft::app {

struct DownloadsView {
  std::string links;
  std::vector<std::string> notes;
  // A row's password field in the password-needed state, by task uid, and its eye toggle.
  std::map<std::uint64_t, std::string> password_inputs;
  std::map<std::uint64_t, bool> password_shown;
  bool busy = false;
  std::uint8_t filter = 0;  // 0 all, 1 in progress, 2 completed, 3 failed
};

}  // namespace mireloft::app
