/*
 * Checks the functions that judge one option value at a time. Each returns an empty string when
 * the value is taken and otherwise the reason as text for the user, and some also store the number
 * through a pointer.
 */
#include "front_ends/option_values.h"

#include <gtest/gtest.h>

#include <string>

namespace qrs {
namespace {

TEST(OptionValues, DecimalsOfThePointFilesGrammarOnly) {
  const struct {
    std::string text;
    const char* why;  // "" when taken
    double value;
  } rows[] = {
      {"2.5", "", 2.5},
      {"-12", "", -12},
      {"+1e2", "", 100},
      {"010", "", 10},
      {"", "the value is empty; give a number", 0},
      {"nan", "\"nan\" is not a decimal number", 0},
      {"inf", "\"inf\" is not a decimal number", 0},
      {"-infinity", "\"-infinity\" is not a decimal number", 0},
      {"0x10", "\"0x10\" is not a decimal number", 0},
      {"2,5", "\"2,5\" is not a decimal number", 0},
      {" 2", "\" 2\" is not a decimal number", 0},
      {"2\r5", "\"2\\x0d5\" is not a decimal number", 0},
      {"1.2.3", "\"1.2.3\" is not a decimal number", 0},
      {"e5", "\"e5\" is not a decimal number", 0},
      {"1e400", "1e400 is beyond the range of a double", 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    double v = 0;
    EXPECT_EQ(CheckDecimal(row.text, &v), row.why);
    // An empty reason means the text was taken, and only then is the number compared. The 0 in the
    // refused rows is a filler.
    if (*row.why == '\0') {
      EXPECT_EQ(v, row.value);
    }
  }
}

TEST(OptionValues, RangesAreSaidInWords) {
  EXPECT_EQ(CheckDecimalAbove("0", 0), "0 is not above 0");
  EXPECT_EQ(CheckDecimalAbove("-2.5", 0), "-2.5 is not above 0");
  EXPECT_EQ(CheckDecimalAbove("0.001", 0), "");
  EXPECT_EQ(CheckDecimalAbove("nan", 0), "\"nan\" is not a decimal number");
  // With the largest 32-bit integer as the upper limit, a value too low is told the lower limit
  // alone. With a smaller upper limit, as in the 1073741824 cases, the message names both ends.
  EXPECT_EQ(CheckWhole("0", 1, 2147483647), "0 is below 1");
  // Twenty nines do not fit in 64 bits either, so the digits must be refused as too large and not
  // wrap round to some value within the range.
  EXPECT_EQ(CheckWhole("99999999999999999999", 1, 2147483647), "99999999999999999999 is too large");
  EXPECT_EQ(CheckWhole("1073741825", 0, 1073741824), "1073741825 is not from 0 to 1073741824");
  EXPECT_EQ(CheckWhole("-1", 0, 1073741824), "-1 is not from 0 to 1073741824");
  EXPECT_EQ(CheckWhole("2.0", 1, 8), "\"2.0\" is not a whole number");
  EXPECT_EQ(CheckWhole("0x10", 1, 8), "\"0x10\" is not a whole number");
  EXPECT_EQ(CheckWhole("", 1, 8), "the value is empty; give a whole number");
  EXPECT_EQ(CheckWhole("-", 1, 8), "\"-\" is not a whole number");
  int64_t v = 0;
  EXPECT_EQ(CheckWhole("010", 1, 100, &v), "");
  EXPECT_EQ(v, 10);  // decimal, not octal
}

TEST(OptionValues, PixelSizeIsADecimalOrAWholeNumberOf32Bits) {
  // A text without a decimal point must still come to a whole number: 5e1 is 50 and passes. The
  // sign is not judged here, so -3 passes as well.
  for (const char* good : {"5", "2.5", "5e1", "-3", "1.5e3"}) EXPECT_EQ(CheckPixelSize(good), "") << good;
  // 1e10 is a valid decimal, but as an integer it is beyond 2147483647, the largest that 32 bits
  // hold.
  EXPECT_EQ(CheckPixelSize("1e10"),
            "1e10 has no decimal point, so it is recorded as an integer, and is not a whole number of 32 bits");
  EXPECT_EQ(CheckPixelSize("2,5"), "\"2,5\" is not a decimal number");
  EXPECT_EQ(CheckPixelSize(""), "the value is empty; give a number");
  EXPECT_EQ(CheckNotEmpty(""), "the value is empty");
  EXPECT_EQ(CheckNotEmpty("d"), "");
}

}  // namespace
}  // namespace qrs
