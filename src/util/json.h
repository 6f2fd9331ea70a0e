#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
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

// Strict readers of saved records: each gives false when the value is missing
// (a null pointer) or of another JSON kind, and leaves `out` alone then.
const Json* json_member(const Json& object, std::string_view key);
bool read_json_text(const Json* value, std::string& out);
// A non-negative JSON integer (not -0, not a fraction or an exponent).
bool read_json_u64(const Json* value, std::uint64_t& out);
bool read_json_flag(const Json* value, bool& out);

// Compact JSON with object keys in ascending byte order.
std::string to_compact_json(const Json& value);

// Appends `text` as a JSON string, quoted and escaped exactly as the JSON
// library writes it (control characters as \n, \t... or \u00xx; everything
// else as it is). False, with nothing appended, when `text` is not UTF-8. For
// writers of long lists that cannot afford a JSON value per record.
bool append_json_text(std::string& out, std::string_view text);

}  // namespace mireloft
