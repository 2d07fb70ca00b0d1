// The number grammar of point files and answers: an optional sign, decimal
// digits with at most one point, and an optional exponent (e or E, an
// optional sign, digits). A carriage return is invisible wherever it stands,
// as text-mode reading drops it: "12\r34" is 1234.
#pragma once

#include <cstdint>

namespace qrs {

enum class ScanCode {
  kOk,
  kNotNumber,   // the text at this place does not start a number
  kOutOfRange,  // a number whose value is beyond the range of a double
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

// Reads one number starting at p (p < last; *p is neither white space nor a
// carriage return). The value is correctly rounded. A value too small for a
// double reads as zero of its sign, one too large is kOutOfRange.
NumberScan ParseNumber(const char* p, const char* last, double* value);

// The exact path that ParseNumber falls back on; exposed for the tests that
// hold the fast path against it.
NumberScan ParseNumberGeneral(const char* p, const char* last, double* value);

struct RangeScan {
  const char* stop;  // `last`, or the start of the text that is no number
  ScanCode code;
};

// Reads every number of [first, last) in order and calls
// sink(value, start_of_number) for each. `last` must be the end of the data
// or a white-space byte, so that no number runs past it.
template <class Sink>
RangeScan ScanNumbers(const char* p, const char* last, Sink&& sink) {
  for (;;) {
    while (p < last && (IsSpace(*p) || *p == '\r')) ++p;
    if (p == last) return {p, ScanCode::kOk};
    double v;
    NumberScan r = ParseNumber(p, last, &v);
    if (r.code != ScanCode::kOk) return {p, r.code};
    sink(v, p);
    p = r.ptr;
  }
}

}  // namespace qrs
