#pragma once

// The Uploads page's state, with the upload destination that the Remote upload
// page shares.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/pages/transfers/transfer_filter.h"

namespace mireloft::app {

struct UploadsView {
  std::optional<std::int64_t> target;  // none: the account's root
  std::string target_label;
  std::string password;
  std::vector<std::string> notes;
  bool password_shown = false;
  TransferFilter filter = TransferFilter::All;
};

}  // namespace mireloft::app
