/*
 * Checks the exact decimal arithmetic behind LAS coordinates, where a stored integer times a scale
 * plus an offset must give one definite number. Fixed cases pin the digits and exponent of a
 * double and the text of a coordinate; a seeded random sweep then ties the two outputs of an axis
 * together, since its double must equal its own text parsed back.
 */
#include "points/las_decimal.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <string>

#include "points/number_scan.h"

namespace qrs {
namespace {

TEST(ShortestDecimal, DigitsAndExponent) {
  struct Case {
    double v;
    bool negative;
    const char* digits;
    int exponent;
  };
  // The value is the digits times ten to the exponent, with no trailing zeros in the digits:
  // 500000 is 5 and 5, 123456.789 is 123456789 and -3. Zero has no digits.
  const Case cases[] = {{0.01, false, "1", -2},       {1e-07, false, "1", -7},   {500000.0, false, "5", 5},
                        {-12.5, true, "125", -1},     {0.1, false, "1", -1},     {0.0, false, "", 0},
                        {123456.789, false, "123456789", -3}, {2.5e-05, false, "25", -6}};
  for (const Case& c : cases) {
    Decimal d = ShortestDecimal(c.v);
    EXPECT_EQ(d.negative, c.negative) << c.v;
    EXPECT_EQ(d.digits, c.digits) << c.v;
    EXPECT_EQ(d.exponent, c.exponent) << c.v;
  }
}

TEST(LasAxis, TextIsTheExactDecimal) {
  struct Case {
    double scale, offset;
    int32_t x;
    const char* text;
  };
  // The sum keeps the decimals of the finer term, trailing zero included: 214.7483647 +
  // 123456.7890123 gives 123671.5373770.
  const Case cases[] = {{0.01, 500000.0, 12345, "500123.45"},
                        {0.001, -12.5, -7, "-12.507"},
                        {1e-07, 123456.7890123, 2147483647, "123671.5373770"},
                        {10.0, 0.1, -3, "-29.9"},
                        {-0.25, 0.0, 3, "-0.75"},
                        {0.01, 0.0, 0, "0"},
                        {0.333, -99999.99, -2147483647 - 1, "-715212054.774"}};
  for (const Case& c : cases) EXPECT_EQ(LasAxis(c.scale, c.offset).Text(c.x), c.text) << c.scale << " " << c.x;
}

// Every coordinate is the double the text reader takes of its decimal, by
// the quick path or the long one.
TEST(LasAxis, CoordinateIsTheNumberOfItsText) {
  const double scales[] = {0.01, 0.001, 1e-07, 0.1, -0.25, 10.0, 0.333, 2.5e-05, 0.1234567890123};
  const double offsets[] = {0.0, 500000.0, 4100000.0, -12.5, 123456.7890123, 0.1, 1e15};
  std::mt19937 rnd(5);
  for (double s : scales)
    for (double o : offsets) {
      LasAxis axis(s, o);
      for (int k = 0; k < 200; ++k) {
        int32_t x = static_cast<int32_t>(rnd());
        const std::string t = axis.Text(x);
        double want = 0;
        ParseNumber(t.data(), t.data() + t.size(), &want);
        // Comparing bits also tells -0.0 from 0.0, which == would not.
        ASSERT_EQ(std::bit_cast<uint64_t>(axis.Coordinate(x)), std::bit_cast<uint64_t>(want))
            << s << " " << o << " " << x << " " << t;
      }
    }
}

}  // namespace
}  // namespace qrs
