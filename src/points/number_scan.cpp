#include "points/number_scan.h"

#include <charconv>
#include <string>
#include <system_error>

namespace qrs {

namespace {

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

bool ContinuesAfterReturns(const char* s, const char* last) {
  while (s < last && *s == '\r') ++s;
  return s < last && (IsDigit(*s) || *s == '.' || *s == 'e' || *s == 'E');
}

NumberScan ParseNumberGeneral(const char* p, const char* last, double* value) {
  const char* pos = p;
  auto peek = [&]() -> char {
    while (pos < last && *pos == '\r') ++pos;
    return pos < last ? *pos : '\0';
  };
  std::string text;  // the number without its carriage returns
  const char* end = p;  // just past the last character taken
  auto take = [&] {
    text += *pos++;
    end = pos;
  };
  char c = peek();
  if (c == '+' || c == '-') take();
  size_t digits = 0;
  while (IsDigit(peek())) {
    take();
    ++digits;
  }
  if (peek() == '.') {
    take();
    while (IsDigit(peek())) {
      take();
      ++digits;
    }
  }
  if (digits == 0) return {p, ScanCode::kNotNumber};
  if (text[0] == '+') text.erase(0, 1);  // std::from_chars takes no plus sign
  c = peek();
  if (c == 'e' || c == 'E') {
    // Taken only with its digits: an "e" without them is not part of the number.
    ++pos;
    std::string exponent = "e";
    c = peek();
    if (c == '+' || c == '-') {
      exponent += c;
      ++pos;
    }
    if (IsDigit(peek())) {
      while (IsDigit(peek())) {
        exponent += *pos++;
        end = pos;
      }
      text += exponent;
    }
  }
  std::from_chars_result r = std::from_chars(text.data(), text.data() + text.size(), *value);
  if (r.ec == std::errc::result_out_of_range) {
    if (MagnitudeOf(text) > 0) return {p, ScanCode::kOutOfRange};
    *value = text[0] == '-' ? -0.0 : 0.0;
  } else if (r.ec != std::errc() || r.ptr != text.data() + text.size()) {
    return {p, ScanCode::kNotNumber};
  }
  return {end, ScanCode::kOk};
}

}  // namespace qrs
