/*
 * Computes x * scale + offset exactly in decimal, and rounds at most once, at the end, when a
 * double is wanted. The LasAxis constructor turns both header doubles into decimals, brings them
 * to one common exponent p_ and decides whether plain integers can carry the work. If they can,
 * Coordinate needs only a_, b_ and power_; otherwise Slow builds the digits through Exact, as Text
 * does for its output. The digit-string helpers rely on each other's results having no leading
 * zeros.
 */
#include "points/las_decimal.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <system_error>

namespace qrs {

namespace {

// Magnitudes as decimal digit strings, most significant first, no leading
// zeros ("" is zero).
std::string Trim(std::string d) {
  // A string of nothing but zeros becomes "", so zero has a single form.
  size_t k = d.find_first_not_of('0');
  return k == std::string::npos ? std::string() : d.substr(k);
}

// Without leading zeros the longer string is the greater ("100" over "99"), and strings of one
// length order as their numbers do.
int Compare(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

std::string Add(const std::string& a, const std::string& b) {
  std::string r;
  int carry = 0;
  // A last carry keeps the loop going past both numbers: 95 + 7 pushes 2, 0, 1, which reversed is
  // "102".
  for (size_t i = 0; i < std::max(a.size(), b.size()) || carry; ++i) {
    int d = carry;
    if (i < a.size()) d += a[a.size() - 1 - i] - '0';
    if (i < b.size()) d += b[b.size() - 1 - i] - '0';
    r.push_back(static_cast<char>('0' + d % 10));
    carry = d / 10;
  }
  std::reverse(r.begin(), r.end());
  return Trim(r);
}

// a - b, a >= b.
std::string Subtract(const std::string& a, const std::string& b) {
  std::string r;
  int borrow = 0;
  // Were b the greater, the final borrow would be lost, so SignedSum compares first.
  for (size_t i = 0; i < a.size(); ++i) {
    int d = a[a.size() - 1 - i] - '0' - borrow;
    if (i < b.size()) d -= b[b.size() - 1 - i] - '0';
    borrow = d < 0;
    if (d < 0) d += 10;
    r.push_back(static_cast<char>('0' + d));
  }
  std::reverse(r.begin(), r.end());
  return Trim(r);
}

std::string Multiply(const std::string& a, uint64_t m) {
  std::string r;
  uint64_t carry = 0;
  // The whole multiplier is applied to each digit. The carry stays below m, so for the 32-bit
  // magnitudes Exact passes nothing overflows. 25 * 12: 60 leaves 0 carry 6, 30 leaves 0 carry 3,
  // giving "300".
  for (size_t i = a.size(); i-- > 0;) {
    uint64_t d = static_cast<uint64_t>(a[i] - '0') * m + carry;
    r.push_back(static_cast<char>('0' + d % 10));
    carry = d / 10;
  }
  for (; carry != 0; carry /= 10) r.push_back(static_cast<char>('0' + carry % 10));
  std::reverse(r.begin(), r.end());
  return Trim(r);
}

// Signed sum of two decimals of the same exponent.
Decimal SignedSum(const Decimal& a, const Decimal& b) {
  Decimal r;
  r.exponent = a.exponent;
  if (a.negative == b.negative) {
    r.negative = a.negative;
    r.digits = Add(a.digits, b.digits);
  } else if (Compare(a.digits, b.digits) >= 0) {
    r.negative = a.negative;
    r.digits = Subtract(a.digits, b.digits);
  } else {
    r.negative = b.negative;
    r.digits = Subtract(b.digits, a.digits);
  }
  // Zero carries no sign, or Text would print "-0".
  if (r.digits.empty()) r.negative = false;
  return r;
}

// d with its exponent lowered to p (<= d.exponent): zeros appended.
Decimal Lowered(const Decimal& d, int p) {
  Decimal r = d;
  if (!r.digits.empty()) r.digits.append(static_cast<size_t>(d.exponent - p), '0');
  r.exponent = p;
  return r;
}

bool SmallInteger(const Decimal& d, int64_t* v) {
  // Eighteen digits stay below 10^18, which an int64_t holds.
  if (d.digits.size() > 18) return false;
  int64_t n = 0;
  for (char c : d.digits) n = n * 10 + (c - '0');
  *v = d.negative ? -n : n;
  return true;
}

}  // namespace

Decimal ShortestDecimal(double v) {
  char buf[64];
  std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v);
  Decimal d;
  const char* p = buf;
  if (p < r.ptr && *p == '-') {
    d.negative = true;
    ++p;
  }
  int fraction = 0;
  bool after_point = false;
  // "0.01" gives digits "001" and fraction 2, so 1 * 10^-2; "1.5e-07" gives 15 * 10^-8.
  for (; p < r.ptr && *p != 'e'; ++p) {
    if (*p == '.') {
      after_point = true;
      continue;
    }
    d.digits.push_back(*p);
    if (after_point) ++fraction;
  }
  int exp = 0;
  if (p < r.ptr) exp = std::atoi(std::string(p + 1, static_cast<const char*>(r.ptr)).c_str());
  d.digits = Trim(d.digits);
  d.exponent = exp - fraction;
  if (d.digits.empty()) d = Decimal{};
  return d;
}

LasAxis::LasAxis(double scale, double offset) : scale_(ShortestDecimal(scale)), offset_(ShortestDecimal(offset)) {
  // A zero offset takes the scale's exponent; its own 0 would needlessly pull p_ down for a scale
  // like 1e+05.
  if (offset_.digits.empty()) offset_.exponent = scale_.exponent;
  p_ = std::min(scale_.exponent, offset_.exponent);
  scale_ = Lowered(scale_, p_);
  offset_ = Lowered(offset_, p_);
  constexpr int64_t kExact = int64_t{1} << 53;
  // 10^22 is the largest power of ten a double holds exactly. Scale 0.01 and offset 500000 give p_
  // -2, a_ 1 and b_ 50000000.
  if (std::abs(p_) <= 22 && SmallInteger(scale_, &a_) && SmallInteger(offset_, &b_) && std::abs(a_) < kExact &&
      std::abs(b_) < kExact) {
    // |x| <= 2^31: the product and sum stay exact in a double.
    fast_ = std::abs(a_) < (int64_t{1} << 22) && std::abs(a_) * (int64_t{1} << 31) + std::abs(b_) < kExact;
  }
  // 10^-2 is no exact double but 100 is, so dividing rounds just once.
  divide_ = p_ < 0;
  for (int k = 0; k < std::abs(p_); ++k) power_ *= 10.0;
}

bool LasAxis::Thousandths(int64_t* a, int64_t* b) const {
  if (!fast_ || p_ < -3 || p_ > 0) return false;
  int64_t m = 1;
  // Scale 0.01 has p_ -2, so m is 10 and each unit of x counts ten thousandths.
  for (int k = 0; k < 3 + p_; ++k) m *= 10;
  // |a_| < 2^22 and |b_| < 2^53: no overflow.
  if (std::abs(a_) * m >= (int64_t{1} << 22) || std::abs(b_) >= (int64_t{1} << 53) / m) return false;
  *a = a_ * m;
  *b = b_ * m;
  return std::abs(*a) * (int64_t{1} << 31) + std::abs(*b) < (int64_t{1} << 53);
}

namespace {

Decimal Exact(const Decimal& scale, const Decimal& offset, int32_t x) {
  Decimal product;
  product.exponent = scale.exponent;
  product.negative = scale.negative != (x < 0);
  // Widened before abs, as INT32_MIN has no positive counterpart in 32 bits.
  product.digits = Multiply(scale.digits, static_cast<uint64_t>(std::abs(static_cast<int64_t>(x))));
  if (product.digits.empty()) product.negative = false;
  return SignedSum(product, offset);
}

}  // namespace

double LasAxis::Slow(int32_t x) const {
  Decimal d = Exact(scale_, offset_, x);
  std::string text;
  if (d.negative) text.push_back('-');
  text.append(d.digits.empty() ? std::string("0") : d.digits);
  text.push_back('e');
  text.append(std::to_string(d.exponent));
  double v = 0.0;
  // The digits are read in one go, as "50012345e-2", so rounding happens once.
  std::from_chars(text.data(), text.data() + text.size(), v);
  return v;
}

std::string LasAxis::Text(int32_t x) const {
  Decimal d = Exact(scale_, offset_, x);
  std::string out;
  if (d.negative) out.push_back('-');
  if (d.digits.empty()) return out + "0";
  if (d.exponent >= 0) {
    out.append(d.digits);
    out.append(static_cast<size_t>(d.exponent), '0');
    return out;
  }
  const size_t frac = static_cast<size_t>(-d.exponent), n = d.digits.size();
  // Digits "5" with exponent -2 need a zero after the point: "0.05". "12345" takes the other
  // branch: "123.45".
  if (n <= frac) {
    out.append("0.");
    out.append(frac - n, '0');
    out.append(d.digits);
  } else {
    out.append(d.digits, 0, n - frac);
    out.push_back('.');
    out.append(d.digits, n - frac, frac);
  }
  return out;
}

}  // namespace qrs
