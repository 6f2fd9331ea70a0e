#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "util/json.h"

namespace mireloft {

// An enumeration whose values 0..N-1 are saved by name: the value of a JSON
// string that holds one of `names` exactly; none for anything else.
template <typename E, std::size_t N>
std::optional<E> enum_from_json(const Json& value, const std::string_view (&names)[N]) {
  if (!value.is_string()) return std::nullopt;
  const auto& text = value.get_ref<const std::string&>();
  for (std::size_t i = 0; i < N; ++i)
    if (text == names[i]) return static_cast<E>(i);
  return std::nullopt;
}

}  // namespace mireloft
