// Integer emulation of arithmetic with a 64-bit significand.
//
// Every operation forms its exact result (or a result that rounds exactly
// like it) in a 128-bit unsigned integer and rounds that once to 64 bits,
// nearest with ties to even. Storing to double rounds the 64-bit significand
// a second time, to 53 bits, as the hardware does.
#include "base/extended_arithmetic.h"

#include <bit>
#include <cstring>
#include <limits>

namespace qrs {
namespace {

constexpr uint64_t kTop = uint64_t{1} << 63;

// Unsigned 128-bit integer as two limbs.
struct U128 {
  uint64_t hi = 0;
  uint64_t lo = 0;
};

bool IsZero(const U128& v) { return v.hi == 0 && v.lo == 0; }

bool Less(const U128& a, const U128& b) {
  return a.hi != b.hi ? a.hi < b.hi : a.lo < b.lo;
}

U128 Add(const U128& a, const U128& b) {
  U128 r;
  r.lo = a.lo + b.lo;
  r.hi = a.hi + b.hi + (r.lo < a.lo ? 1 : 0);
  return r;
}

// a - b, a >= b.
U128 Sub(const U128& a, const U128& b) {
  U128 r;
  r.lo = a.lo - b.lo;
  r.hi = a.hi - b.hi - (a.lo < b.lo ? 1 : 0);
  return r;
}

// v << n, 0 <= n < 128.
U128 Shl(const U128& v, int n) {
  if (n == 0) return v;
  U128 r;
  if (n >= 64) {
    r.hi = v.lo << (n - 64);
    r.lo = 0;
  } else {
    r.hi = (v.hi << n) | (v.lo >> (64 - n));
    r.lo = v.lo << n;
  }
  return r;
}

// v >> n, 0 <= n < 128.
U128 Shr(const U128& v, int n) {
  if (n == 0) return v;
  U128 r;
  if (n >= 64) {
    r.lo = v.hi >> (n - 64);
    r.hi = 0;
  } else {
    r.lo = (v.lo >> n) | (v.hi << (64 - n));
    r.hi = v.hi >> n;
  }
  return r;
}

// The low n bits of v, 1 <= n <= 127.
U128 LowBits(const U128& v, int n) {
  U128 r = v;
  if (n >= 64) {
    r.hi = n == 64 ? 0 : v.hi & ((uint64_t{1} << (n - 64)) - 1);
  } else {
    r.hi = 0;
    r.lo = v.lo & ((uint64_t{1} << n) - 1);
  }
  return r;
}

// 2^n, 0 <= n < 128.
U128 Pow2(int n) { return Shl(U128{0, 1}, n); }

int BitLength(const U128& v) {
  if (v.hi != 0) return 128 - std::countl_zero(v.hi);
  return 64 - std::countl_zero(v.lo);
}

// Full 64 x 64 -> 128 product from 32-bit halves.
U128 Mul64(uint64_t a, uint64_t b) {
  const uint64_t a0 = a & 0xffffffffu, a1 = a >> 32;
  const uint64_t b0 = b & 0xffffffffu, b1 = b >> 32;
  const uint64_t p00 = a0 * b0;
  const uint64_t p01 = a0 * b1;
  const uint64_t p10 = a1 * b0;
  const uint64_t p11 = a1 * b1;
  // Middle column: three terms below 2^32, so no overflow.
  const uint64_t mid = (p00 >> 32) + (p01 & 0xffffffffu) + (p10 & 0xffffffffu);
  U128 r;
  r.lo = (mid << 32) | (p00 & 0xffffffffu);
  r.hi = p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32);
  return r;
}

// A finite double as sign * m * 2^e with m < 2^53 an integer.
struct Parts {
  bool neg;
  uint64_t m;
  int e;
};

uint64_t BitsOf(double d) {
  uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

double FromBits(uint64_t b) {
  double d;
  std::memcpy(&d, &b, sizeof d);
  return d;
}

// Exponent field 0x7ff (infinities, NaN) is outside the contract of the
// callers; it decomposes like one more binade, i.e. a magnitude of about
// 2^1024, which stores back as infinity.
Parts Split(double d) {
  const uint64_t b = BitsOf(d);
  const int biased = static_cast<int>((b >> 52) & 0x7ff);
  const uint64_t frac = b & ((uint64_t{1} << 52) - 1);
  Parts p;
  p.neg = (b >> 63) != 0;
  if (biased == 0) {
    p.m = frac;
    p.e = -1074;
  } else {
    p.m = frac | (uint64_t{1} << 52);
    p.e = biased - 1075;
  }
  return p;
}

bool IsFinite(double d) { return ((BitsOf(d) >> 52) & 0x7ff) != 0x7ff; }

// sign * m * 2^e normalised exactly (m != 0, m < 2^64).
Ext64 Normalize(bool neg, uint64_t m, int e) {
  const int lz = std::countl_zero(m);
  return Ext64{neg, m << lz, e - lz};
}

// sign * r * 2^base rounded to a 64-bit significand, ties to even. r != 0.
Ext64 Round64(bool neg, const U128& r, int base) {
  const int len = BitLength(r);
  if (len <= 64) return Normalize(neg, r.lo, base);
  int shift = len - 64;
  uint64_t keep = Shr(r, shift).lo;
  const U128 rem = LowBits(r, shift);
  const U128 half = Pow2(shift - 1);
  const bool up = Less(half, rem) || (!Less(rem, half) && (keep & 1) != 0);
  if (up) {
    ++keep;
    if (keep == 0) {  // carried out of 64 bits
      keep = kTop;
      ++shift;
    }
  }
  return Ext64{neg, keep, base + shift};
}

// Exact sum of two signed doubles rounded to 64 bits.
Ext64 AddParts(Parts a, Parts b) {
  if (a.m == 0 && b.m == 0) return Ext64{a.neg && b.neg, 0, 0};
  if (b.m == 0) return Normalize(a.neg, a.m, a.e);
  if (a.m == 0) return Normalize(b.neg, b.m, b.e);
  if (a.e < b.e) {
    const Parts t = a;
    a = b;
    b = t;
  }
  // The operand with the larger exponent goes to bits 74..126, leaving a
  // carry bit above it and 74 bits below it. The other one is aligned under
  // it; bits that would fall below bit 0 are folded into a sticky bit 0.
  // The rounding point is then at bit 61 or higher, and a result with its
  // sticky bit set lies strictly between the same two neighbours on the
  // 64-bit grid as the exact result, so it rounds the same way.
  constexpr int kPlace = 74;
  const int d = a.e - b.e;
  const U128 big = Shl(U128{0, a.m}, kPlace);
  U128 small;
  if (d <= kPlace) {
    small = Shl(U128{0, b.m}, kPlace - d);
  } else {
    const int s = d - kPlace;
    if (s >= 64) {
      small = U128{0, 1};
    } else {
      const uint64_t lost = b.m & ((uint64_t{1} << s) - 1);
      small = U128{0, (b.m >> s) | (lost != 0 ? 1u : 0u)};
    }
  }
  const int base = a.e - kPlace;
  if (a.neg == b.neg) return Round64(a.neg, Add(big, small), base);
  if (Less(big, small)) return Round64(b.neg, Sub(small, big), base);
  const U128 diff = Sub(big, small);
  if (IsZero(diff)) return Ext64{false, 0, 0};  // x - x is +0
  return Round64(a.neg, diff, base);
}

// Truncates sign * m * 2^e toward zero into int64.
bool TruncParts(bool neg, uint64_t m, int e, int64_t* out) {
  const uint64_t limit = neg ? kTop : kTop - 1;
  uint64_t mag;
  if (m == 0) {
    mag = 0;
  } else if (e >= 0) {
    if (e > 63 || m > (limit >> e)) return false;
    mag = m << e;
  } else {
    mag = e <= -64 ? 0 : m >> -e;
    if (mag > limit) return false;
  }
  if (!neg) {
    *out = static_cast<int64_t>(mag);
  } else if (mag == kTop) {
    *out = std::numeric_limits<int64_t>::min();
  } else {
    *out = -static_cast<int64_t>(mag);
  }
  return true;
}

}  // namespace

Ext64 ExtFromDouble(double d) {
  const Parts p = Split(d);
  if (p.m == 0) return Ext64{p.neg, 0, 0};
  return Normalize(p.neg, p.m, p.e);
}

Ext64 ExtAdd(double a, double b) { return AddParts(Split(a), Split(b)); }

Ext64 ExtSub(double a, double b) {
  Parts pb = Split(b);
  pb.neg = !pb.neg;
  return AddParts(Split(a), pb);
}

Ext64 ExtMul(const Ext64& a, double b) {
  const Parts p = Split(b);
  const bool neg = a.neg != p.neg;
  if (a.mant == 0 || p.m == 0) return Ext64{neg, 0, 0};
  return Round64(neg, Mul64(a.mant, p.m), a.exp + p.e);
}

double ExtToDouble(const Ext64& v) {
  const uint64_t sign = v.neg ? kTop : 0;
  if (v.mant == 0) return FromBits(sign);
  const int lz = std::countl_zero(v.mant);
  const uint64_t m = v.mant << lz;
  const int64_t exp = static_cast<int64_t>(v.exp) - lz;  // value = m * 2^exp
  // Bits of m below `shift` are dropped: 11 for a normal double, more when
  // the result falls in the subnormal range, whose grid step is 2^-1074.
  int64_t shift = 11;
  if (exp + shift < -1074) shift = -1074 - exp;
  uint64_t keep;
  if (shift > 64) {
    keep = 0;  // below half the smallest subnormal
  } else if (shift == 64) {
    keep = m > kTop ? 1 : 0;  // m == 2^63 is a tie, to even (zero)
  } else {
    keep = m >> shift;
    const uint64_t rem = m & ((uint64_t{1} << shift) - 1);
    const uint64_t half = uint64_t{1} << (shift - 1);
    if (rem > half || (rem == half && (keep & 1) != 0)) ++keep;
  }
  if (shift > 11) {
    // Subnormal grid: the raw bits are the count of 2^-1074 steps; a count
    // of 2^52 encodes the smallest normal.
    return FromBits(sign | keep);
  }
  int64_t top = exp + 63;  // exponent of the leading bit
  if (keep == (uint64_t{1} << 53)) {
    keep >>= 1;
    ++top;
  }
  if (top > 1023) return FromBits(sign | (uint64_t{0x7ff} << 52));
  const uint64_t biased = static_cast<uint64_t>(top + 1023);
  return FromBits(sign | (biased << 52) | (keep & ((uint64_t{1} << 52) - 1)));
}

bool ExtTrunc(const Ext64& v, int64_t* out) {
  return TruncParts(v.neg, v.mant, v.exp, out);
}

double SubToDouble(double a, double b) { return ExtToDouble(ExtSub(a, b)); }

double AddToDouble(double a, double b) { return ExtToDouble(ExtAdd(a, b)); }

bool ScaleAltitude(double z, double coef, int64_t* out) {
  if (!IsScaleCoef(coef) || !IsFinite(z)) return false;
  const auto c = static_cast<uint64_t>(coef);
  const Parts p = Split(z);
  // m < 2^53 and c < 2^11: the product is exact in 64 bits.
  return TruncParts(p.neg, p.m * c, p.e, out);
}

bool ScaleAltitude(double z, double coef, Rounding rounding, int64_t* out) {
  if (rounding == Rounding::kTruncate) return ScaleAltitude(z, coef, out);
  if (!IsScaleCoef(coef) || !IsFinite(z)) return false;
  const auto c = static_cast<uint64_t>(coef);
  const Parts p = Split(z);
  const uint64_t m = p.m * c;  // exact, as above
  if (p.e >= 0) return TruncParts(p.neg, m, p.e, out);  // whole already
  // The whole part plus the bit below the units (2^-1): a half or more
  // goes up in magnitude, so away from zero.
  const int s = -p.e;
  const uint64_t rounded = s > 64 ? 0 : s == 64 ? m >> 63 : (m >> s) + ((m >> (s - 1)) & 1);
  return TruncParts(p.neg, rounded, 0, out);
}

}  // namespace qrs
