#pragma once

// The Downloads page's state.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/pages/transfers/transfer_filter.h"

namespace mireloft::app {

struct DownloadsView {
  std::string links;
  std::vector<std::string> notes;
  // A row's password field in the password-needed state, by task uid, and its eye toggle.
  std::map<std::uint64_t, std::string> password_inputs;
  std::map<std::uint64_t, bool> password_shown;
  bool busy = false;
  TransferFilter filter = TransferFilter::All;
};

}  // namespace mireloft::app
