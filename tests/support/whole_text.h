#pragma once

// Checks on texts that reach the stand-in service from a text field: the value of a
// form-encoded query, and whether a text came through whole.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace mireloft::testing {

// A form-encoded query value, decoded ("+" is a blank, "%XX" a byte); empty when the
// query has no such key.
inline std::string form_value(const std::string& query, const std::string& key) {
  const std::string prefix = key + "=";
  std::size_t start = 0;
  while (start <= query.size()) {
    const std::size_t end = std::min(query.find('&', start), query.size());
    const std::string pair = query.substr(start, end - start);
    if (pair.rfind(prefix, 0) == 0) {
      std::string out;
      for (std::size_t i = prefix.size(); i < pair.size(); ++i) {
        if (pair[i] == '+') {
          out += ' ';
        } else if (pair[i] == '%' && i + 2 < pair.size()) {
          out += static_cast<char>(std::stoi(pair.substr(i + 1, 2), nullptr, 16));
          i += 2;
        } else {
          out += pair[i];
        }
      }
      return out;
    }
    start = end + 1;
  }
  return {};
}

// Fails for a text that carries a replacement character (U+FFFD) or a NUL byte.
inline ::testing::AssertionResult whole_text(const std::string& text) {
  if (text.find("\xEF\xBF\xBD") != std::string::npos) return ::testing::AssertionFailure() << "U+FFFD in " << text;
  if (text.find('\0') != std::string::npos) return ::testing::AssertionFailure() << "a NUL byte in " << text;
  return ::testing::AssertionSuccess();
}

}  // namespace mireloft::testing
