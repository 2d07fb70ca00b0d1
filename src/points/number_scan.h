// The number grammar of point files and answers: an optional sign, decimal
// digits with at most one point, and an optional exponent (e or E, an
// optional sign, digits). A carriage return is invisible wherever it stands,
// as text-mode reading drops it: "12\r34" is 1234.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "points/byte_classes.h"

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
inline constexpr uint64_t kPow10Int[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};

// How many of the eight bytes of v, from the first, are decimal digits.
inline int LeadingDigits(uint64_t v) {
  constexpr uint64_t kHigh = 0x8080808080808080u;
  uint64_t above_nine = v + 0x4646464646464646u;             // high bit: byte > '9'
  uint64_t below_zero = ~((v | kHigh) - 0x3030303030303030u); // high bit: byte < '0'
  uint64_t not_digit = (above_nine | below_zero | v) & kHigh;
  return not_digit == 0 ? 8 : std::countr_zero(not_digit) >> 3;
}

// The value of the first n (1..8) digits of v.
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
    if (decimals > 0) m = m * kPow10Int[decimals] + DigitsValue(f, decimals);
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

namespace scan_detail {

// A number read to the sink: its decimal form to a sink that takes one, its
// value to one that does not (form.decimals -1: the general path read it,
// and v is its value).
template <class Sink>
inline void Give(Sink& sink, const DecimalForm& form, double v, const char* at) {
  if constexpr (std::is_invocable_v<Sink, const DecimalForm&, double, const char*>)
    sink(form, v, at);
  else
    sink(form.decimals >= 0 ? form.Value() : v, at);
}

// One number at p (not white space, not a carriage return) to the sink.
template <class Sink>
inline NumberScan TakeNumber(const char* p, const char* last, Sink& sink) {
  DecimalForm form;
  double v = 0.0;
  NumberScan r = ReadNumber(p, last, &form, &v);
  if (r.code == ScanCode::kOk) Give(sink, form, v, p);
  return r;
}

// Past the white space and carriage returns at *p, one number to the sink,
// *p then just past it; false, with *done, when the data ends there or the
// text there is no number.
template <class Sink>
inline bool TakeNextNumber(const char** p, const char* last, Sink& sink, RangeScan* done) {
  const char* q = *p;
  while (q < last && (IsSpace(*q) || *q == '\r')) ++q;
  if (q == last) {
    *done = {q, ScanCode::kOk};
    return false;
  }
  NumberScan r = TakeNumber(q, last, sink);
  if (r.code != ScanCode::kOk) {
    *done = {q, r.code};
    return false;
  }
  *p = r.ptr;
  return true;
}

// Bytes a block needs after its start: the 64 classified, one more for a
// carriage return at its end, and the eight-byte loads of a number that
// ends there. The numbers that end within a block are read from its masks;
// the next block starts with the first that does not.
inline constexpr std::ptrdiff_t kBlockReach = 64 + 16;

// The number of the run of plain bytes from bit i of a block at p (whose
// white space is `space`, ending the run within the block, and whose minus
// signs all start runs), when it has the shape of the fast path: [-] 1 to
// 7 digits [. 0 to 7 digits]. Its form is then the one ReadDecimalFast
// gives for the same text, taken from the masks instead of byte by byte.
inline bool ReadBlockNumber(const char* p, int i, uint64_t space, const ByteClasses& c, DecimalForm* form,
                            int* end) {
  const uint64_t after = space >> i;
  if (after == 0) return false;
  const int e = i + std::countr_zero(after);  // the run is [i, e)
  const bool negative = ((c.minus >> i) & 1) != 0;
  const int s = i + negative;
  const uint64_t run = ((uint64_t{1} << (e - s)) - 1) << s;  // e - s < 64
  const uint64_t points = c.point & run;
  int digits_end = e, decimals = 0;
  if (points != 0) {
    if ((points & (points - 1)) != 0) return false;
    digits_end = std::countr_zero(points);
    decimals = e - digits_end - 1;
  }
  const int n = digits_end - s;
  if (n < 1 || n > 7 || decimals > 7) return false;
  uint64_t m;
  if (decimals == 0) {
    m = DigitsValue(LoadText8(p + s), n);
  } else if (n + decimals <= 8) {
    // The digits on both sides of the point in one word: those after it
    // loaded a byte further on, over the point.
    const uint64_t before = (uint64_t{1} << (8 * n)) - 1;  // n <= 7
    m = DigitsValue((LoadText8(p + s) & before) | (LoadText8(p + s + 1) & ~before), n + decimals);
  } else {
    m = DigitsValue(LoadText8(p + s), n) * kPow10Int[decimals] + DigitsValue(LoadText8(p + digits_end + 1), decimals);
  }
  *form = {m, decimals, negative};
  *end = e;
  return true;
}

}  // namespace scan_detail

// Reads every number of [first, last) in order and calls
// sink(value, start_of_number) for each; a sink that takes
// (const DecimalForm&, double, const char*) is given instead the decimal form
// of a number the fast path read, and the value of one the general path
// read (form.decimals -1), so that it divides only when it needs to.
// `last` must be the end of the data or a white-space byte, so that no
// number runs past it.
//
// The text is taken 64 bytes at a time: where a block holds only white
// space, digits, points and minus signs (and carriage returns before white
// space, which end a number as white space does), the numbers start at the
// first byte of each run of the others, found from the block's masks, so
// that reading one number does not wait for the end of the one before.
// Any other block is read one number after the other; both give the same
// numbers, as each is read by the same path from the same start.
//
// Bytes is the classification (BaselineBytes, or Avx2Bytes in a loop
// compiled for AVX2).
template <class Bytes = BaselineBytes, class Sink>
RangeScan ScanNumbers(const char* p, const char* last, Sink&& sink) {
  using scan_detail::TakeNextNumber;
  using scan_detail::TakeNumber;
  RangeScan done{p, ScanCode::kOk};
  while (last - p >= scan_detail::kBlockReach) {
    const char* const block_end = p + 64;
    ByteClasses c = Bytes::Classify(p);
    const uint64_t next_is_space = (c.space >> 1) | (static_cast<uint64_t>(IsSpace(p[64])) << 63);
    const uint64_t space = c.space | (c.ret & next_is_space);
    // A run of plain bytes starts at each one after a space (or at p
    // itself, which is where the number before ended).
    const uint64_t run_starts = c.plain & ~(c.plain << 1);
    if ((space | c.plain) != ~uint64_t{0} || (c.minus & ~run_starts) != 0) {
      // A rare byte, or a minus sign within a run: number after number
      // through this block.
      while (p < block_end)
        if (!TakeNextNumber(&p, last, sink, &done)) return done;
      continue;
    }
    uint64_t starts = run_starts;
    const char* next = block_end;  // where the next block starts
    while (starts != 0) {
      const int i = std::countr_zero(starts);
      starts &= starts - 1;
      const char* q = p + i;
      // A run that goes on past the block starts the next one (unless it
      // is longer than a block, which the general path reads).
      if ((space >> i) == 0 && i != 0) {
        next = q;
        break;
      }
      DecimalForm form;
      int end = 0;
      if (scan_detail::ReadBlockNumber(p, i, space, c, &form, &end)) {
        scan_detail::Give(sink, form, 0.0, q);
        continue;
      }
      NumberScan r = TakeNumber(q, last, sink);
      if (r.code != ScanCode::kOk) return {q, r.code};
      // A number that ended past the block, or before its run did (the
      // general path stops at a second point, say): the next block starts
      // there, the rest of the run starting the next number.
      if (r.ptr >= block_end || ((space >> (r.ptr - p)) & 1) == 0) {
        next = r.ptr;
        break;
      }
    }
    p = next;
  }
  while (TakeNextNumber(&p, last, sink, &done)) {
  }
  return done;
}

}  // namespace qrs
