#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mireloft {

// True when `s` is well-formed UTF-8 (no overlongs, no surrogates, nothing past U+10FFFF).
bool is_valid_utf8(std::string_view s);
// Decodes UTF-8 into scalar values; a malformed sequence becomes U+FFFD.
std::vector<char32_t> decode_utf8(std::string_view s);
void append_utf8(std::string& out, char32_t c);
std::string encode_utf8(const std::vector<char32_t>& chars);
// Characters with the Unicode White_Space property.
bool is_unicode_white_space(char32_t c);
// Removes characters with the White_Space property from both ends.
std::string trim_unicode(std::string_view s);
// The text unchanged when it has at most `max_bytes` bytes; else its longest start of
// whole characters that leaves room for an ellipsis, with the ellipsis ("…", 3 bytes)
// after it: at most `max_bytes` bytes in all. Reads only the bytes it keeps.
std::string cut_with_ellipsis(std::string_view text, std::size_t max_bytes);
std::string ascii_lower(std::string_view s);
// The text with the full Unicode lower-case mapping (root locale).
std::string lower_unicode(std::string_view text);
std::string ascii_upper(std::string_view s);
// A whole number of 1 to 20 ASCII digits (no sign, no blanks) that fits 64 bits;
// none for anything else.
std::optional<std::uint64_t> parse_decimal(std::string_view s);

}  // namespace mireloft
