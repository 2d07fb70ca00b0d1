#include "number_scan.h"

#include <charconv>
#include <string>
#include <system_error>

namespace qrs {

namespace {

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                             1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                             1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Past a run of carriage returns, could the text still continue a number
// that has no exponent yet?
bool ContinuesAfterReturns(const char* s, const char* last) {
  while (s < last && *s == '\r') ++s;
  return s < last && (IsDigit(*s) || *s == '.' || *s == 'e' || *s == 'E');
}

// Decimal order of magnitude of a number text (sign, digits, point,
// exponent), good enough to tell an overflow from an underflow.
long MagnitudeOf(const std::string& text) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  long mag = 0;
  bool seen_nonzero = false;
  bool after_point = false;
  for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
    if (text[i] == '.') {
      after_point = true;
      continue;
    }
    if (!seen_nonzero) {
      if (text[i] != '0') {
        seen_nonzero = true;
        if (!after_point) mag = 1;
      } else if (after_point) {
        --mag;
      }
    } else if (!after_point) {
      ++mag;
    }
  }
  if (i < text.size()) {
    long e = 0;
    bool neg = false;
    ++i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) neg = text[i++] == '-';
    for (; i < text.size(); ++i)
      if (e < 100000000) e = e * 10 + (text[i] - '0');
    mag += neg ? -e : e;
  }
  return mag;
}

}  // namespace

NumberScan ParseNumberGeneral(const char* p, const char* last, double* value) {
  const char* pos = p;
  auto peek = [&]() -> char {
    while (pos < last && *pos == '\r') ++pos;
    return pos < last ? *pos : '\0';
  };
  std::string text;  // the number without its carriage returns
  char c = peek();
  if (c == '+' || c == '-') {
    if (c == '-') text += c;
    ++pos;
  }
  size_t digits = 0;
  while (IsDigit(peek())) {
    text += *pos++;
    ++digits;
  }
  if (peek() == '.') {
    text += *pos++;
    while (IsDigit(peek())) {
      text += *pos++;
      ++digits;
    }
  }
  if (digits == 0) return {p, ScanCode::kNotNumber};
  const char* before_exponent = pos;
  c = peek();
  if (c == 'e' || c == 'E') {
    ++pos;
    std::string exponent = "e";
    c = peek();
    if (c == '+' || c == '-') {
      exponent += c;
      ++pos;
    }
    if (IsDigit(peek())) {
      while (IsDigit(peek())) exponent += *pos++;
      text += exponent;
    } else {
      pos = before_exponent;  // an "e" without digits is not part of the number
    }
  }
  std::from_chars_result r = std::from_chars(text.data(), text.data() + text.size(), *value);
  if (r.ec == std::errc::result_out_of_range) {
    if (MagnitudeOf(text) > 0) return {p, ScanCode::kOutOfRange};
    *value = text[0] == '-' ? -0.0 : 0.0;
  } else if (r.ec != std::errc() || r.ptr != text.data() + text.size()) {
    return {p, ScanCode::kNotNumber};
  }
  return {pos, ScanCode::kOk};
}

NumberScan ParseNumber(const char* p, const char* last, double* value) {
  // Fast path: [sign] digits [. digits], at most 19 digits whose value is
  // below 2^53, at most 22 decimals, ended by white space. The quotient of
  // two exact doubles is then correctly rounded.
  const char* s = p;
  bool neg = false;
  if (*s == '-' || *s == '+') {
    neg = *s == '-';
    ++s;
  }
  uint64_t m = 0;
  const char* digits_start = s;
  while (s < last && IsDigit(*s)) m = m * 10 + static_cast<uint64_t>(*s++ - '0');
  int int_digits = static_cast<int>(s - digits_start);
  int decimals = 0;
  if (s < last && *s == '.') {
    const char* f = ++s;
    while (s < last && IsDigit(*s)) m = m * 10 + static_cast<uint64_t>(*s++ - '0');
    decimals = static_cast<int>(s - f);
  }
  int total = int_digits + decimals;
  if (total > 0 && total <= 19 && decimals <= 22 && m <= (uint64_t{1} << 53) &&
      (s == last || IsSpace(*s) || (*s == '\r' && !ContinuesAfterReturns(s, last)))) {
    double v = static_cast<double>(m) / kPow10[decimals];
    *value = neg ? -v : v;
    return {s, ScanCode::kOk};
  }
  return ParseNumberGeneral(p, last, value);
}

}  // namespace qrs
