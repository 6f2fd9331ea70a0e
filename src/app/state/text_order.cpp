/*
 * Compares names after full Unicode lower-casing, as unsigned bytes, so a name with non-ASCII
 * bytes sorts after pure ASCII ones.
 */
#include "app/state/text_order.h"

#include <algorithm>

#include "util/text.h"

namespace mireloft::app {

bool name_order_ci(std::string_view a, std::string_view b) {
  const std::string la = lower_unicode(a);
  const std::string lb = lower_unicode(b);
  return std::lexicographical_compare(la.begin(), la.end(), lb.begin(), lb.end(), [](char x, char y) {
    return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  });
}

}  // namespace mireloft::app
