/*
 * UTF-8 and ASCII text helpers built on one strict decoder. decode_one checks a single sequence,
 * is_valid_utf8 and decode_utf8 walk a string with it, and append_utf8 and encode_utf8 write
 * scalars back. trim_unicode and cut_with_ellipsis use these to shorten text without splitting a
 * character, lower_unicode hands case mapping to ICU, and parse_decimal reads unsigned numbers
 * with an overflow check.
 */
#include "util/text.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace mireloft {

namespace {

// Decodes one scalar at `i`; returns its length, or 0 when the bytes there are malformed.
std::size_t decode_one(std::string_view s, std::size_t i, char32_t& out) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    out = b0;
    return 1;
  }
  std::size_t len;
  char32_t c;
  char32_t min;
  // The lead byte picks the length and its payload bits; `min` is the smallest scalar that length
  // may encode, so C0 80 (decoding to 0) is rejected as overlong.
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, c = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, c = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, c = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut short by the end of the string counts as malformed instead of reading past it.
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b & 0x3F);
  }
  // Example: E2 82 AC builds 0x2, then 0x82, then 0x20AC, which is at least 0x800 and not a
  // surrogate, so 3 is returned.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  out = c;
  return len;
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    char32_t c;
    std::size_t n = decode_one(s, i, c);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::vector<char32_t> decode_utf8(std::string_view s) {
  std::vector<char32_t> out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    char32_t c;
    std::size_t n = decode_one(s, i, c);
    // Skipping one byte on error means a truncated E2 82 at the end yields two U+FFFD, one per
    // byte.
    if (n == 0) {
      out.push_back(0xFFFD);
      ++i;
    } else {
      out.push_back(c);
      i += n;
    }
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string encode_utf8(const std::vector<char32_t>& chars) {
  std::string out;
  out.reserve(chars.size());
  for (char32_t c : chars) append_utf8(out, c);
  return out;
}

bool is_unicode_white_space(char32_t c) {
  // The White_Space property of the Unicode Character Database (PropList.txt).
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decoding and re-encoding means malformed bytes anywhere in the text also come out as U+FFFD.
std::string trim_unicode(std::string_view s) {
  auto chars = decode_utf8(s);
  std::size_t b = 0, e = chars.size();
  while (b < e && is_unicode_white_space(chars[b])) ++b;
  while (e > b && is_unicode_white_space(chars[e - 1])) --e;
  return encode_utf8(std::vector<char32_t>(chars.begin() + static_cast<std::ptrdiff_t>(b),
                                           chars.begin() + static_cast<std::ptrdiff_t>(e)));
}

std::string cut_with_ellipsis(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  static constexpr std::string_view kEllipsis = "\u2026";
  // Below the ellipsis's 3 bytes nothing is kept and no ellipsis is added, so the result is empty.
  std::size_t keep = max_bytes >= kEllipsis.size() ? max_bytes - kEllipsis.size() : 0;
  // Back to the first byte of the character the cut falls in.
  while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
  // Example: max_bytes 5 sets keep to 2; if text[2] continues a character begun at 1, keep falls
  // to 1, giving 1 byte plus the ellipsis, 4 bytes.
  std::string out(text.substr(0, keep));
  if (max_bytes >= kEllipsis.size()) out += kEllipsis;
  return out;
}

// Only bytes A to Z change, so multibyte UTF-8 sequences (all bytes at least 0x80) pass through
// untouched.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string lower_unicode(std::string_view text) {
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // The root locale keeps language-specific rules out; the result may differ in length from the
  // input.
  s.toLower(icu::Locale::getRoot());
  std::string out;
  s.toUTF8String(out);
  return out;
}

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::optional<std::uint64_t> parse_decimal(std::string_view s) {
  if (s.empty() || s.size() > 20) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Refuses a digit that would push value*10+digit past UINT64_MAX: 1844674407370955161 accepts
    // a final 5 (giving UINT64_MAX) but not a 6.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace mireloft
