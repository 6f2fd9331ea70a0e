#pragma once

// Names in the order people expect: full Unicode lower case, then bytes.

#include <string>
#include <string_view>

namespace mireloft::app {

// The order of folder names: both in full Unicode lower case, then compared byte by
// byte as UTF-8, a name that is a prefix of the other first.
bool name_order_ci(std::string_view a, std::string_view b);

}  // namespace mireloft::app
