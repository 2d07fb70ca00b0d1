#include "engine/float_cells.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

namespace qrs {
namespace {

__extension__ typedef __int128 Wide;  // GCC's and Clang's, for the model alone

// The model: the float nearest to num / den by exact integer comparison of
// the distances of the floats next to the quotient, c = m * 2^e, measured
// as |m * den * 2^s - num * 2^(s - e)| in 128 bits.
float ExactNearest(int64_t num, int64_t den) {
  const float guess = static_cast<float>(static_cast<double>(num) / static_cast<double>(den));
  float best = guess;
  Wide best_err = -1;
  int best_shift = 0;
  for (int step = -2; step <= 2; ++step) {
    int32_t b = FloatCell(guess);
    const float c = guess == 0.0f ? 0.0f : CellFloat(b + (guess > 0 ? step : -step));
    int e = 0;
    const double m = std::frexp(static_cast<double>(c), &e);  // c = m * 2^e, 0.5 <= |m| < 1
    const auto mant = static_cast<Wide>(std::ldexp(m, 24));  // c = mant * 2^(e - 24)
    const int k = e - 24;
    // err * 2^-min(k,0) = |mant * den * 2^max(k,0) - num * 2^max(-k,0)|
    Wide lhs = mant * den, rhs = num;
    if (k >= 0) lhs <<= k; else rhs <<= -k;
    Wide err = lhs > rhs ? lhs - rhs : rhs - lhs;
    const int shift = k < 0 ? -k : 0;  // err is in units of 2^-shift
    // Compare err / 2^shift with best_err / 2^best_shift.
    bool better = best_err < 0;
    if (!better) {
      Wide a = err, z = best_err;
      if (shift < best_shift) a <<= best_shift - shift; else z <<= shift - best_shift;
      better = a < z || (a == z && (FloatCell(c) & 1) == 0);
    }
    if (better) {
      best = c;
      best_err = err;
      best_shift = shift;
    }
  }
  return best;
}

TEST(FloatCells, NearestFloatOfExamples) {
  struct Example {
    int64_t num, den;
    float want;
  };
  const Example examples[] = {
      {10123, 1000, 10.123f},                     // 10.123 m, from its millimetres
      {-99000, 1000, -99.0f},
      {0, 1000, 0.0f},
      {(int64_t{1} << 24) + 1, int64_t{1} << 24, 1.0f},  // halfway: to the even one
      {(int64_t{1} << 24) + 3, int64_t{1} << 24, 1.0f + 0x1p-22f},
  };
  for (const Example& e : examples) {
    EXPECT_EQ(NearestFloat(e.num, e.den), ExactNearest(e.num, e.den)) << e.num << " / " << e.den;
    EXPECT_EQ(NearestFloat(e.num, e.den), e.want) << e.num << " / " << e.den;
  }
}

TEST(FloatCells, NearestFloatAgainstTheExactModel) {
  std::mt19937_64 random(29);
  for (int k = 0; k < 200000; ++k) {
    const int64_t den = static_cast<int64_t>(1 + random() % (uint64_t{1} << (k % 29)));
    const int64_t num = static_cast<int64_t>(random() % (uint64_t{1} << 52)) - (int64_t{1} << 51);
    ASSERT_EQ(NearestFloat(num, den), ExactNearest(num, den)) << num << " / " << den;
  }
}

}  // namespace
}  // namespace qrs
