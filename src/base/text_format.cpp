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

namespace {

// The length of the UTF-8 sequence that starts text[i], or 0 when none
// does (a stray continuation byte, a bad lead or a cut sequence).
size_t Utf8Length(const std::string& text, size_t i) {
  auto u = static_cast<unsigned char>(text[i]);
  size_t n = u >= 0xc2 && u <= 0xdf ? 2 : u >= 0xe0 && u <= 0xef ? 3 : u >= 0xf0 && u <= 0xf4 ? 4 : 0;
  if (n == 0 || i + n > text.size()) return 0;
  for (size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80) return 0;
  return n;
}

void AddEscaped(std::string& t, unsigned char u) {
  const char* hex = "0123456789abcdef";
  t += "\\x";
  t += hex[u >> 4];
  t += hex[u & 15];
}

// text[from, to) onto t with the control bytes escaped: the C0 controls
// and DEL, and the C1 controls (0x80 to 0x9f), both as raw bytes and as
// UTF-8 (U+0080 to U+009F), for a terminal may act on either; line feeds
// too unless `keep_line_feeds`. Other UTF-8 stays as it is, readable.
void AppendEscaped(std::string& t, const std::string& text, size_t from, size_t to, bool keep_line_feeds) {
  for (size_t i = from; i < to; ++i) {
    auto u = static_cast<unsigned char>(text[i]);
    if (u == '\n' && keep_line_feeds) {
      t += '\n';
    } else if (u == 0) {
      t += "\\0";
    } else if (u < 0x20 || u == 0x7f || (u >= 0x80 && u <= 0x9f)) {
      AddEscaped(t, u);
    } else if (size_t n = u >= 0x80 ? Utf8Length(text, i) : 0; n > 0 && i + n <= to) {
      if (u == 0xc2 && static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
        AddEscaped(t, u);
        AddEscaped(t, static_cast<unsigned char>(text[i + 1]));
      } else {
        t.append(text, i, n);
      }
      i += n - 1;
    } else {
      t += text[i];
    }
  }
}

}  // namespace

std::string Shown(const std::string& text) {
  constexpr size_t kHead = 200, kTail = 80;
  std::string t;
  if (text.size() <= kShownBytes) {
    AppendEscaped(t, text, 0, text.size(), false);
  } else {
    AppendEscaped(t, text, 0, kHead, false);
    t += "...";
    AppendEscaped(t, text, text.size() - kTail, text.size(), false);
  }
  return t;
}

std::string ShownMessage(const std::string& message) {
  std::string t;
  AppendEscaped(t, message, 0, message.size(), true);
  return t;
}

}  // namespace qrs
