/*
 * Text helpers that work on Unicode scalar values through decode_utf8 and append_utf8, with GLib
 * for character types and upper-casing: middle shortening, initials, upper-casing and ASCII
 * digits.
 */
#include "widgets/text_utils.h"

#include <glib.h>

#include <vector>

#include "util/text.h"

namespace mireloft {

std::string shorten_middle(std::string_view text, std::size_t n) {
  const std::vector<char32_t> chars = decode_utf8(text);
  if (chars.size() <= n) return std::string(text);
  // With n = 7 and 10 characters, k = 3: three, an ellipsis, three, 7 characters in all; n = 0 or
  // 1 gives the ellipsis alone.
  const std::size_t k = n == 0 ? 0 : (n - 1) / 2;
  std::string out;
  for (std::size_t i = 0; i < k; ++i) append_utf8(out, chars[i]);
  append_utf8(out, U'\u2026');
  for (std::size_t i = chars.size() - k; i < chars.size(); ++i) append_utf8(out, chars[i]);
  return out;
}

bool is_letter_or_digit(char32_t c) {
  switch (g_unichar_type(static_cast<gunichar>(c))) {
    case G_UNICODE_LOWERCASE_LETTER:
    case G_UNICODE_MODIFIER_LETTER:
    case G_UNICODE_OTHER_LETTER:
    case G_UNICODE_TITLECASE_LETTER:
    case G_UNICODE_UPPERCASE_LETTER:
    case G_UNICODE_DECIMAL_NUMBER:
    case G_UNICODE_LETTER_NUMBER:
    case G_UNICODE_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

std::string initials(std::string_view text, std::size_t n) {
  std::string out;
  std::size_t taken = 0;
  for (char32_t c : decode_utf8(text)) {
    // Stops as soon as n are taken; n = 0 gives an empty string.
    if (taken == n) break;
    if (!is_letter_or_digit(c)) continue;
    append_utf8(out, c);
    ++taken;
  }
  return out;
}

std::string to_upper_unicode(std::string_view text) {
  // GLib only gets text re-encoded from decoded values, and a null result from it becomes an empty
  // string.
  const std::string valid = encode_utf8(decode_utf8(text));
  gchar* up = g_utf8_strup(valid.c_str(), static_cast<gssize>(valid.size()));
  std::string out = up != nullptr ? up : "";
  g_free(up);
  return out;
}

std::string digits_only(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c >= '0' && c <= '9') out.push_back(c);
  return out;
}

}  // namespace mireloft
