/*
 * Checks the display text for byte sizes, transfer speeds and time left. Sizes use 1024-based
 * units; the number of decimals is chosen from the value before rounding, and ties go to the even
 * digit. The CommaLocale fixture switches LC_NUMERIC to a locale with a decimal comma, to show the
 * output still uses a point. Speeds at or below half a byte per second, or not a number, show a
 * dash.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "util/format.h"

namespace mireloft {
namespace {

const std::string kDash = "\u2014";

TEST(FormatSize, UnitsDecimalsAndRounding) {
  struct Case {
    std::uint64_t bytes;
    const char* text;
  };
  const Case cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.00 KB"},
      {1152, "1.12 KB"},  // 1.125: a tie goes to the even digit
      {1536, "1.50 KB"},
      {10239, "10.00 KB"},  // decimals chosen before rounding
      {102400, "100 KB"},
      {1048575, "1024 KB"},
      {1048576, "1.00 MB"},
      {1073741824, "1.00 GB"},
      {std::numeric_limits<std::uint64_t>::max(), "16384 PB"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_size(c.bytes), c.text) << c.bytes;
}

// Switches LC_NUMERIC to a locale whose decimal separator is a comma, as a file
// picker or a library calling setlocale may do, and restores it afterwards.
class CommaLocale : public ::testing::Test {
 protected:
  void SetUp() override {
    // The result is copied into a std::string because later setlocale calls may overwrite the text
    // the returned pointer points to.
    saved_ = std::setlocale(LC_NUMERIC, nullptr);
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "es_ES.UTF-8", "it_IT.UTF-8",
                             "ru_RU.UTF-8", "pt_BR.UTF-8", "nl_NL.UTF-8"}) {
      if (std::setlocale(LC_NUMERIC, name) != nullptr) return;
    }
    // Runs only when none of the listed locales can be set.
    GTEST_SKIP() << "no locale with a decimal comma is installed (scripts/setup.sh generates de_DE.UTF-8)";
  }
  void TearDown() override { std::setlocale(LC_NUMERIC, saved_.c_str()); }

 private:
  std::string saved_;
};

TEST_F(CommaLocale, SizesAndSpeedsKeepTheDecimalPoint) {
  // The locale is in force: printf would write a comma here.
  char probe[16];
  // Proves the locale took effect before the formatters are checked against it.
  std::snprintf(probe, sizeof probe, "%.2f", 1.5);
  ASSERT_STREQ(probe, "1,50");

  EXPECT_EQ(format_size(1536), "1.50 KB");
  EXPECT_EQ(format_size(1152), "1.12 KB");
  EXPECT_EQ(format_size(10239), "10.00 KB");
  EXPECT_EQ(format_size(52428800), "50.0 MB");
  EXPECT_EQ(format_size(1048575), "1024 KB");
  EXPECT_EQ(format_speed(1536.9), "1.50 KB/s");
  EXPECT_EQ(format_eta(90, 1.0), "1m 30s");
}

TEST(FormatSpeed, DashAtOrBelowHalfAByteAndSaturatesOddRates) {
  EXPECT_EQ(format_speed(0.5), kDash);
  EXPECT_EQ(format_speed(0.0), kDash);
  EXPECT_EQ(format_speed(-3.0), kDash);
  EXPECT_EQ(format_speed(std::nan("")), kDash);
  EXPECT_EQ(format_speed(-std::numeric_limits<double>::infinity()), kDash);
  // Just above the half-byte threshold the speed is shown, rounded down to 0 B/s.
  EXPECT_EQ(format_speed(0.6), "0 B/s");
  EXPECT_EQ(format_speed(1536.9), "1.50 KB/s");
  EXPECT_EQ(format_speed(2048.0), "2.00 KB/s");
  // Infinity and huge rates cap at the same maximum as format_size.
  EXPECT_EQ(format_speed(std::numeric_limits<double>::infinity()), "16384 PB/s");
  EXPECT_EQ(format_speed(1e30), "16384 PB/s");
}

TEST(FormatEta, TemplatesAndRounding) {
  struct Case {
    std::uint64_t remaining;
    double rate;
    const char* text;
  };
  const Case cases[] = {
      {0, 1000.0, "\u2014"},
      {100, 0.99, "\u2014"},
      {100, std::nan(""), "\u2014"},
      {100, -5.0, "\u2014"},
      {59, 1.0, "59s"},
      {119, 2.0, "1m 00s"},  // 59.5 s rounds up
      {90, 1.0, "1m 30s"},
      {3600, 1.0, "1h 00m"},
      {86399, 1.0, "23h 59m"},
      {86400, 1.0, "1d 0h"},
      {90000, 1.0, "1d 1h"},
      {std::numeric_limits<std::uint64_t>::max(), 1.0, "213503982334601d 7h"},
      {5, std::numeric_limits<double>::infinity(), "0s"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_eta(c.remaining, c.rate), c.text) << c.remaining << " @ " << c.rate;
}

}  // namespace
}  // namespace mireloft
