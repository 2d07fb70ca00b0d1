// The coordinates of a LAS record as a text export at full precision gives
// them: X is the decimal Xint * scale + offset, where scale and offset are
// the shortest decimals that read back as the header's doubles, and the
// value is the double nearest that decimal, as the text reader takes a
// number. Most headers (scale 0.01, offsets of a few digits) take one
// exact integer product and one correctly rounded division; the rest the
// decimal digits in full.
#pragma once

#include <cstdint>
#include <string>

namespace qrs {

// A decimal as digits and a power of ten: value = (negative ? -1 : 1) *
// digits * 10^exponent, digits without leading zeros ("" for zero).
struct Decimal {
  bool negative = false;
  std::string digits;
  int exponent = 0;
};

// The shortest decimal that reads back as v (finite).
Decimal ShortestDecimal(double v);

class LasAxis {
 public:
  // The axis of header scale `scale` (finite, not zero) and offset `offset`
  // (finite).
  LasAxis(double scale, double offset);

  // The double nearest x * scale + offset, the decimals as ShortestDecimal
  // gives them.
  double Coordinate(int32_t x) const {
    if (fast_) {
      const double n = static_cast<double>(static_cast<int64_t>(x) * a_ + b_);  // exact: |n| < 2^53
      return divide_ ? n / power_ : n * power_;
    }
    return Slow(x);
  }
  // The same decimal as text ("-12.345"), the form a text export would print.
  std::string Text(int32_t x) const;
  // The power of ten of Coordinate's decimals: -2 for a scale of 0.01.
  int exponent() const { return p_; }
  // When every coordinate has at most three decimals: *a and *b such that
  // x * a + b is the count of thousandths of Coordinate(x)'s decimal, exact,
  // of less than 2^53 (so that it divided by 1000 is Coordinate(x)).
  bool Thousandths(int64_t* a, int64_t* b) const;

 private:
  double Slow(int32_t x) const;

  Decimal scale_, offset_;
  int p_ = 0;  // the decimal is (x * A + B) * 10^p
  bool fast_ = false;
  bool divide_ = false;
  int64_t a_ = 0, b_ = 0;
  double power_ = 1.0;  // 10^|p|
};

}  // namespace qrs
