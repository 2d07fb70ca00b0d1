// Arithmetic with a 64-bit significand, done the same way on every compiler
// and CPU. The converter's sizes, bounds and scaled altitudes are defined by
// expressions evaluated with a 64-bit significand (round to nearest, ties to
// even) and rounded to double only where they are stored; `long double` is
// not that type everywhere, so the arithmetic is emulated here in integers.
#pragma once

#include <bit>
#include <cstdint>

namespace qrs {

// A value with a 64-bit significand: (-1)^neg * mant * 2^exp.
// mant has its top bit set unless the value is zero (then mant == 0).
struct Ext64 {
  bool neg = false;
  uint64_t mant = 0;
  int exp = 0;
};

// Exact conversion of a finite double.
Ext64 ExtFromDouble(double d);
// a + b and a - b of two finite doubles, rounded once to a 64-bit significand.
Ext64 ExtAdd(double a, double b);
Ext64 ExtSub(double a, double b);
// a * b rounded once to a 64-bit significand.
Ext64 ExtMul(const Ext64& a, double b);
// Rounds to the nearest double, ties to even (as storing into a double does).
double ExtToDouble(const Ext64& v);
// Truncates toward zero. Returns false when the result does not fit in int64.
bool ExtTrunc(const Ext64& v, int64_t* out);

// a - b and a + b evaluated with a 64-bit significand, then stored as double.
double SubToDouble(double a, double b);
double AddToDouble(double a, double b);

// Altitude scaling: the exact product z * coef truncated toward zero, where
// coef is a whole number of at most 11 bits (1, 10, 100, 1000). Returns false
// when z is not finite or the result does not fit in int64.
bool ScaleAltitude(double z, double coef, int64_t* out);

// How a scaled altitude becomes a whole value: the exact product truncated
// toward zero (the dialogue's rule, and the command line's by default), or
// rounded to the nearest whole value, halves away from zero.
enum class Rounding { kTruncate, kNearest };

// ScaleAltitude by `rounding`.
bool ScaleAltitude(double z, double coef, Rounding rounding, int64_t* out);

// Whether coef is a coefficient ScaleAltitude takes: a whole number 1 to
// 2047.
inline bool IsScaleCoef(double coef) {
  return coef >= 1.0 && coef < 2048.0 && static_cast<double>(static_cast<uint64_t>(coef)) == coef;
}

// ScaleAltitude where the caller knows the result fits in 32 bits (z lies
// within altitudes already scaled and checked) and coef is whole, 1 to 2047,
// given as an integer: the same value, inline, for every record.
inline int32_t ScaleFittingAltitude(double z, uint64_t coef) {
  const uint64_t b = std::bit_cast<uint64_t>(z);
  const int biased = static_cast<int>((b >> 52) & 0x7ff);
  // z = m * 2^-shift; a zero or a subnormal has shift 1074 or more and
  // truncates to zero, as does every shift past 63.
  const uint64_t m = (b & ((uint64_t{1} << 52) - 1)) | (static_cast<uint64_t>(biased != 0) << 52);
  const int shift = 1075 - biased;
  // A truncated |z * coef| of at most 2^31 and m >= 2^52 make shift >= 21:
  // the product (below 2^64) shifted right is the truncated magnitude.
  const uint64_t magnitude = shift >= 64 ? 0 : (m * coef) >> shift;
  // Negated as unsigned, so that -2^31 (a magnitude of 2^31) is had too.
  const auto u = static_cast<uint32_t>(magnitude);
  return static_cast<int32_t>((b >> 63) != 0 ? 0u - u : u);
}

// ScaleFittingAltitude with the exact product rounded to the nearest whole
// value, halves away from zero (Rounding::kNearest): the same value as
// ScaleAltitude gives, where the caller knows it fits in 32 bits.
inline int32_t ScaleNearestFittingAltitude(double z, uint64_t coef) {
  const uint64_t b = std::bit_cast<uint64_t>(z);
  const int biased = static_cast<int>((b >> 52) & 0x7ff);
  const uint64_t m = (b & ((uint64_t{1} << 52) - 1)) | (static_cast<uint64_t>(biased != 0) << 52);
  const int shift = 1075 - biased;
  // As above, shift >= 21; the product m * coef (below 2^64) is exact. The
  // bit below the units decides: a product of shift 64 is below 1 and is 1
  // when that bit (its top one) is set; beyond 64 it is below one half.
  const uint64_t p = m * coef;
  const uint64_t magnitude = shift > 64 ? 0 : shift == 64 ? p >> 63 : (p >> shift) + ((p >> (shift - 1)) & 1);
  const auto u = static_cast<uint32_t>(magnitude);
  return static_cast<int32_t>((b >> 63) != 0 ? 0u - u : u);
}

// True when v fits in a 32-bit signed integer.
inline bool FitsInt32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

}  // namespace qrs
