// The number grammar of point files and answers: an optional sign, decimal
// digits with at most one point, and an optional exponent (e or E, an
// optional sign, digits). A carriage return is invisible wherever it stands,
// as text-mode reading drops it: "12\r34" is 1234.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace qrs {

enum class ScanCode {
  kOk,
  kNotNumber,   // the text at this place does not start a number
  kOutOfRange,  // a number whose value is beyond the range of a double
  kNoSuchField, // a line of a delimited file without the fields asked for
};

struct NumberScan {
  const char* ptr;  // just past the number, or the start of the bad text
  ScanCode code;
};

// White space between numbers. A carriage return is not white space: it is
// dropped, and so never separates two numbers.
inline bool IsSpace(char c) {
  return c == ' ' || c == '\n' || c == '\t' || c == '\v' || c == '\f';
}

inline bool IsDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// The exact path that ParseNumber falls back on; exposed for the tests that
// hold the fast path against it.
NumberScan ParseNumberGeneral(const char* p, const char* last, double* value);

// Past a run of carriage returns at s, could the text still continue a
// number that has no exponent yet?
bool ContinuesAfterReturns(const char* s, const char* last);

namespace scan_detail {

inline constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7};

// Eight text bytes as one word, the first byte lowest.
inline uint64_t LoadText8(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) {
    uint64_t r = 0;
    for (int i = 0; i < 8; ++i) r |= ((v >> (8 * i)) & 0xFF) << (8 * (7 - i));
    v = r;
  }
  return v;
}

// How many of the eight bytes of v, from the first, are decimal digits.
inline int LeadingDigits(uint64_t v) {
  constexpr uint64_t kHigh = 0x8080808080808080u;
  uint64_t above_nine = v + 0x4646464646464646u;             // high bit: byte > '9'
  uint64_t below_zero = ~((v | kHigh) - 0x3030303030303030u); // high bit: byte < '0'
  uint64_t not_digit = (above_nine | below_zero | v) & kHigh;
  return not_digit == 0 ? 8 : std::countr_zero(not_digit) >> 3;
}

// The value of the first n (1..7) digits of v.
inline uint64_t DigitsValue(uint64_t v, int n) {
  v = (v - 0x3030303030303030u) << (8 * (8 - n));  // as if led by zeros
  v = (v * 10) + (v >> 8);
  v = (((v & 0x000000FF000000FFu) * (100 + (1000000ull << 32))) +
       (((v >> 16) & 0x000000FF000000FFu) * (1 + (10000ull << 32)))) >>
      32;
  return v;
}

}  // namespace scan_detail

// A number as its text wrote it, when the fast path read it: its value is
// the correctly rounded (negative ? -1 : 1) * digits / 10^decimals, which
// Value() gives.
struct DecimalForm {
  uint64_t digits = 0;
  int decimals = -1;  // 0 to 7; -1: not known (the general path read it)
  bool negative = false;

  double Value() const {
    double v = static_cast<double>(digits) / scan_detail::kPow10[decimals];
    return negative ? -v : v;
  }
};

// The fast path of ParseNumber without the division: [sign] 1 to 7 digits
// [. 1 to 7 digits] followed by a byte for which ends(s) is true, eight
// bytes at a time, into *form. Its digits are below 2^53 and the divisor an
// exact power of ten, so the one division of Value() rounds correctly. Needs
// 16 bytes before `last`; false when it cannot decide, and the general path
// must.
template <class Ends>
inline bool ReadDecimalFast(const char* p, const char* last, DecimalForm* form, const char** stop, Ends ends) {
  using namespace scan_detail;
  const char* s = p + (*p == '-' || *p == '+');
  if (last - s < 16) return false;
  uint64_t w = LoadText8(s);
  int n = LeadingDigits(w);
  if (n < 1 || n > 7) return false;
  uint64_t m = DigitsValue(w, n);
  s += n;
  int decimals = 0;
  if (*s == '.') {
    uint64_t f = LoadText8(s + 1);
    decimals = LeadingDigits(f);
    if (decimals == 8) return false;
    if (decimals > 0) m = m * static_cast<uint64_t>(kPow10[decimals]) + DigitsValue(f, decimals);
    s += 1 + decimals;
  }
  if (!ends(s)) return false;
  *form = {m, decimals, *p == '-'};
  *stop = s;
  return true;
}

// The fast path of ParseNumber, as ReadDecimalFast with the value.
template <class Ends>
inline bool ParseNumberFast(const char* p, const char* last, double* value, const char** stop, Ends ends) {
  DecimalForm form;
  if (!ReadDecimalFast(p, last, &form, stop, ends)) return false;
  *value = form.Value();
  return true;
}

// Whether a number of a point file ends at s: white space, or carriage
// returns after which no number goes on.
inline bool EndsPointNumber(const char* s, const char* last) {
  return IsSpace(*s) || (*s == '\r' && !ContinuesAfterReturns(s, last));
}

// Reads one number starting at p (p < last; *p is neither white space nor a
// carriage return). The value is correctly rounded. A value too small for a
// double reads as zero of its sign, one too large is kOutOfRange. The
// common shape, ended by white space, takes the fast path; anything else the
// general one.
inline NumberScan ParseNumber(const char* p, const char* last, double* value) {
  const char* stop = nullptr;
  if (ParseNumberFast(p, last, value, &stop, [last](const char* s) { return EndsPointNumber(s, last); }))
    return {stop, ScanCode::kOk};
  return ParseNumberGeneral(p, last, value);
}

// ParseNumber leaving the division to the caller: on the fast path *form is
// set and *value is not; on the general path *value is set and
// form->decimals is -1.
inline NumberScan ReadNumber(const char* p, const char* last, DecimalForm* form, double* value) {
  const char* stop = nullptr;
  if (ReadDecimalFast(p, last, form, &stop, [last](const char* s) { return EndsPointNumber(s, last); }))
    return {stop, ScanCode::kOk};
  form->decimals = -1;
  return ParseNumberGeneral(p, last, value);
}

struct RangeScan {
  const char* stop;  // `last`, or the start of the text that is no number
  ScanCode code;
};

// Reads every number of [first, last) in order and calls
// sink(value, start_of_number) for each; a sink that takes
// (const DecimalForm&, double, const char*) is given instead the decimal form
// of a number the fast path read, and the value of one the general path
// read (form.decimals -1), so that it divides only when it needs to.
// `last` must be the end of the data or a white-space byte, so that no
// number runs past it.
template <class Sink>
RangeScan ScanNumbers(const char* p, const char* last, Sink&& sink) {
  constexpr bool kTakesForm = std::is_invocable_v<Sink, const DecimalForm&, double, const char*>;
  for (;;) {
    while (p < last && (IsSpace(*p) || *p == '\r')) ++p;
    if (p == last) return {p, ScanCode::kOk};
    double v = 0.0;
    if constexpr (kTakesForm) {
      DecimalForm form;
      NumberScan r = ReadNumber(p, last, &form, &v);
      if (r.code != ScanCode::kOk) return {p, r.code};
      sink(form, v, p);
      p = r.ptr;
    } else {
      NumberScan r = ParseNumber(p, last, &v);
      if (r.code != ScanCode::kOk) return {p, r.code};
      sink(v, p);
      p = r.ptr;
    }
  }
}

}  // namespace qrs
