#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace mireloft {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Parses one JSON value (white space around it allowed, nothing else after it)
// and refuses an object that repeats a key within its first `duplicate_depth`
// levels of nesting (1: the outermost object only). Refuses a leading
// byte-order mark and text that is not UTF-8. None on any error.
std::optional<Json> parse_json_strict(std::string_view text, std::size_t duplicate_depth = SIZE_MAX);

// Compact JSON with object keys in ascending byte order.
std::string to_compact_json(const Json& value);

}  // namespace mireloft
