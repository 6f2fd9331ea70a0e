#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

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

}  // namespace
}  // namespace mireloft
