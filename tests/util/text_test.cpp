#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "util/text.h"

namespace mireloft {
namespace {

TEST(ParseDecimal, DigitsOnlyAndWithin64Bits) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> value;
  };
  const Case cases[] = {
      {"0", 0},
      {"007", 7},
      {"1048576", 1048576},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},  // one past the largest
      {"99999999999999999999", std::nullopt},
      {"000000000000000000001", std::nullopt},  // more than 20 digits
      {"", std::nullopt},
      {"+5", std::nullopt},
      {"-5", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"1e3", std::nullopt},
      {"0x10", std::nullopt},
      {"\xd9\xa3", std::nullopt},  // an Arabic-Indic digit is not ASCII
  };
  for (const auto& c : cases) EXPECT_EQ(parse_decimal(c.text), c.value) << '"' << c.text << '"';
}

TEST(CutWithEllipsis, WholeCharactersAndTheEllipsisWithinTheBytes) {
  struct Case {
    std::string text;
    std::size_t max;
    std::string cut;
  };
  const Case cases[] = {
      {"", 0, ""},
      {"abc", 3, "abc"},      // fits: unchanged, no ellipsis
      {"abcd", 3, "\u2026"},  // room for the ellipsis only
      {"abcdef", 5, "ab\u2026"},
      {"abcdef", 2, ""},                                // not even the ellipsis fits
      {"\u00e9\u00e9\u00e9\u00e9", 6, "\u00e9\u2026"},  // 2-byte characters: 5 bytes
      {"a\u65e5\u65e5\u65e5", 8, "a\u65e5\u2026"},      // a 3-byte character is not split
      {"a\u65e5\u65e5\u65e5", 6, "a\u2026"},
      {"\U0001F600\U0001F600", 7, "\U0001F600\u2026"},  // nor a 4-byte one
      {"\U0001F600\U0001F600", 6, "\u2026"},
      {"\U0001F600\U0001F600x", 8, "\U0001F600\u2026"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " / " + std::to_string(c.max));
    const std::string out = cut_with_ellipsis(c.text, c.max);
    EXPECT_EQ(out, c.cut);
    EXPECT_LE(out.size(), c.max);
    EXPECT_TRUE(is_valid_utf8(out));
  }
}

}  // namespace
}  // namespace mireloft
