/*
 * Builds the strings that messages and output files show. Numbers go through std::to_chars, so no
 * locale can change the decimal point, into stack buffers long enough for any double.
 */
#include "base/text_format.h"

#include <charconv>

namespace qrs {

std::string FormatLf(double v) {
  char buf[400];  // the largest double has 309 digits before the point
  std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
  std::string s(buf, r.ptr);
  // -0.0000001 prints as "-0.000000" and loses its sign here; -0.000001 keeps it.
  if (s == "-0.000000") s.erase(0, 1);
  return s;
}

std::string FormatShortest(double v) {
  char buf[64];
  std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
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

std::string Shown(const std::string& text) {
  constexpr size_t kHead = 200, kTail = 80;
  std::string t;
  auto add = [&](size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
      // Where char is signed, bytes from 0x80 up would compare below 0x20; unsigned, they pass
      // through unescaped, so UTF-8 stays readable.
      auto u = static_cast<unsigned char>(text[i]);
      if (u == 0) {
        t += "\\0";
      } else if (u < 0x20 || u == 0x7f) {
        const char* hex = "0123456789abcdef";
        t += "\\x";
        t += hex[u >> 4];
        t += hex[u & 15];
      } else {
        t += text[i];
      }
    }
  };
  if (text.size() <= kShownBytes) {
    add(0, text.size());
  } else {
    // Lengths count bytes before escaping: 301 bytes show 200, the dots and the last 80.
    add(0, kHead);
    t += "...";
    add(text.size() - kTail, text.size());
  }
  return t;
}

}  // namespace qrs
