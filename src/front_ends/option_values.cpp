/*
 * Turns the text of a numeric option into "" or the words that refuse it, using the point files'
 * own number scan, so that an option and a record read the same digits alike. CheckDecimal does
 * the reading; CheckDecimalAbove and CheckPixelSize call it first, pass its refusal on and add
 * their own limit. CheckWhole reads its digits itself. A value is stored after the last test, so a
 * refused text leaves the caller's variable as it was.
 */
#include "front_ends/option_values.h"

#include <cmath>
#include <limits>

#include "base/text_format.h"
#include "points/number_scan.h"

namespace qrs {

namespace {

// The bytes a number of the grammar may hold; anything else (a blank, a
// comma, a carriage return, which the point files' reading drops) makes
// the text no number.
bool NumberByte(char c) { return IsDigit(c) || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E'; }

std::string Quoted(const std::string& text) {
  std::string q(1, '"');
  q += Shown(text);
  q += '"';
  return q;
}

}  // namespace

std::string CheckDecimal(const std::string& text, double* value) {
  if (text.empty()) return "the value is empty; give a number";
  double v = 0;
  for (char c : text)
    if (!NumberByte(c)) return Quoted(text) + " is not a decimal number";
  NumberScan r = ParseNumber(text.data(), text.data() + text.size(), &v);
  if (r.code == ScanCode::kOutOfRange) return Shown(text) + " is beyond the range of a double";
  // Text such as 1-2 holds number bytes alone, so the scan must also have reached the end of the
  // text.
  if (r.code != ScanCode::kOk || r.ptr != text.data() + text.size() || !std::isfinite(v))
    return Quoted(text) + " is not a decimal number";
  if (value != nullptr) *value = v;
  return "";
}

std::string CheckDecimalAbove(const std::string& text, double low) {
  double v = 0;
  std::string why = CheckDecimal(text, &v);
  if (!why.empty()) return why;
  if (!(v > low)) return Shown(text) + " is not above " + FormatShortest(low);
  return "";
}

std::string CheckWhole(const std::string& text, int64_t low, int64_t high, int64_t* value) {
  if (text.empty()) return "the value is empty; give a whole number";
  size_t k = text[0] == '+' || text[0] == '-' ? 1 : 0;
  // A sign alone, or nothing after it, is no number: for "+" k is 1, the size is 1 and digits
  // starts false.
  bool digits = k < text.size();
  for (size_t i = k; i < text.size(); ++i) digits = digits && IsDigit(text[i]);
  if (!digits) return Quoted(text) + " is not a whole number";
  // Leading zeros aside, more than 18 digits are beyond any range here.
  while (k + 1 < text.size() && text[k] == '0') ++k;
  int64_t v = 0;
  // Eighteen digits stay below 10^18 and fit in int64_t, so the sum below cannot overflow; 007 is
  // cut to its last digit first.
  bool beyond = text.size() - k > 18;
  if (!beyond)
    for (size_t i = k; i < text.size(); ++i) v = v * 10 + (text[i] - '0');
  if (text[0] == '-') v = -v;
  const bool open_above = high >= std::numeric_limits<int32_t>::max();  // no bound worth naming
  if (beyond || v > high) return Shown(text) + (open_above ? " is too large" : " is not from " + FormatD(low) + " to " + FormatD(high));
  if (v < low) return Shown(text) + (open_above ? " is below " + FormatD(low) : " is not from " + FormatD(low) + " to " + FormatD(high));
  if (value != nullptr) *value = v;
  return "";
}

std::string CheckPixelSize(const std::string& text) {
  double v = 0;
  std::string why = CheckDecimal(text, &v);
  if (!why.empty() || text.find('.') != std::string::npos) return why;
  // Without a point the value must be whole: 5e1 is 50 and passes, 5e-1 is 0.5 and is refused.
  if (!(v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max()) ||
      v != std::floor(v))
    return Shown(text) + " has no decimal point, so it is recorded as an integer, and is not a whole number of 32 "
                         "bits";
  return "";
}

std::string CheckNotEmpty(const std::string& text) {
  return text.empty() ? "the value is empty" : "";
}

}  // namespace qrs
