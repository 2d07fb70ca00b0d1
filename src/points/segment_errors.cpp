#include "points/segment_errors.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "base/text_format.h"

namespace qrs {

std::string ErrorAt(const TextSource& f, const std::string& path, int64_t offset, const std::string& what,
                    bool rest) {
  std::string why;
  // Room for the text shown, and for counting the lines before `offset` a
  // megabyte at a time; no more than these need, as most faults lie early
  // in a file.
  constexpr size_t kReadBack = 4096;  // bytes read at the fault, for its text
  const size_t buf_size =
      static_cast<size_t>(std::clamp<int64_t>(offset, static_cast<int64_t>(kReadBack), int64_t{1} << 20));
  std::unique_ptr<char[]> buf = std::make_unique_for_overwrite<char[]>(buf_size);
  int64_t line = 1;
  for (int64_t pos = 0; pos < offset;) {
    size_t got = 0;
    size_t want = static_cast<size_t>(std::min<int64_t>(offset - pos, static_cast<int64_t>(buf_size)));
    if (!f.ReadAt(pos, buf.get(), want, &got, &why) || got == 0) break;
    // From one line end to the next with memchr, faster than looking at
    // the bytes one by one.
    const char* end = buf.get() + got;
    for (const char* p = buf.get();
         (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)))) != nullptr; ++p)
      ++line;
    pos += static_cast<int64_t>(got);
  }
  constexpr size_t kShown = 60;
  std::string text;
  size_t got = 0;
  if (f.ReadAt(offset, buf.get(), kReadBack, &got, &why)) {
    bool blank = false;
    for (size_t i = 0; i < got; ++i) {
      char ch = buf[i];
      if (ch == '\r') continue;
      if (ch == kCtrlZ) break;
      if (IsSpace(ch)) {
        if (!rest) break;
        blank = true;
        continue;
      }
      if (blank && !text.empty()) text += ' ';
      blank = false;
      if (text.size() >= kShown) {
        text += "...";
        break;
      }
      text += ch;
    }
  }
  return path + ":" + FormatD(line) + ": " + what + ": \"" + Shown(text) + "\"";
}

const char* ScanProblem(ScanCode code) {
  switch (code) {
    case ScanCode::kOutOfRange: return "number beyond the range of a double";
    case ScanCode::kNoSuchField: return "fewer fields than the columns asked for";
    default: return "not a number";
  }
}

std::string LoadError(const TextSource& f, const std::string& path, const Segment& s) {
  if (s.status == Segment::Status::kReadError) return path + ": cannot read the file: " + s.why;
  return ErrorAt(f, path, s.base,
                 std::string(s.lines ? "no line end" : "no white space") + " in " + FormatD(kMaxWordBytes >> 20) +
                     " MiB of text",
                 false);
}

}  // namespace qrs
