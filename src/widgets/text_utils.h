#pragma once

#include <string>
#include <string_view>

namespace mireloft {

// The text cut in the middle to at most `n` - 1 characters (Unicode scalar values) when it
// has more than `n`: the first and last (n - 1) / 2 characters around an ellipsis.
std::string shorten_middle(std::string_view text, std::size_t n);
// The first `n` characters that are letters (of any script) or digits, in order.
std::string initials(std::string_view text, std::size_t n);
// The text upper-cased with the full Unicode case mapping (ß becomes SS).
std::string to_upper_unicode(std::string_view text);
// Only the ASCII digits 0 to 9 of the text.
std::string digits_only(std::string_view text);
// A letter of any script or a number (Unicode general categories L* and N*).
bool is_letter_or_digit(char32_t c);

}  // namespace mireloft
