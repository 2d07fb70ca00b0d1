/*
 * Writes numbers and line ends in a form that no locale setting changes.
 */
#include "text_format.h"

#include <charconv>

namespace qrs {

std::string FormatLf(double v) {
  char buf[400];  // the largest double has 309 digits before the point
  std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
  std::string s(buf, r.ptr);
  // A small negative such as -0.0000001 rounds to zero and would otherwise keep its sign.
  if (s == "-0.000000") s.erase(0, 1);
  return s;
}

std::string WithCrLf(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace qrs
