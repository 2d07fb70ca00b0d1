// How the records of a point file are written. By default: numbers
// separated by white space, taken three at a time as X Y Z, line ends
// meaning nothing. Delimited exports of lidar software put one record a line
// with more fields than three (X,Y,Z,Intensity,Classification), split at
// commas, semicolons, tabs or runs of blanks, often under a header line;
// for those the fields of X, Y and Z are named, and records can be kept by
// the value of a field (a classification, say).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "points/number_scan.h"

namespace qrs {

struct RecordFormat {
  bool delimited = false;
  int x = 0, y = 1, z = 2;  // fields, from 0
  int keep_field = -1;      // >= 0: only lines whose field holds one of keep_values
  std::vector<std::string> keep_values;
};

// Reads "--columns 1,2,3" (fields from 1) and "--keep 5=2,9" into `f`.
bool ParseColumns(const std::string& text, RecordFormat* f, std::string* err);
bool ParseKeep(const std::string& text, RecordFormat* f, std::string* err);

// What the lines of a piece of a delimited file held.
struct LineCounts {
  int64_t kept = 0;     // records taken
  int64_t dropped = 0;  // lines whose keep field held another value
  bool header = false;  // the first line of the file was a header, skipped
};

namespace line_detail {

inline bool IsBlank(char c) { return c == ' ' || c == '\r' || c == '\v' || c == '\f'; }
inline bool IsSeparator(char c) { return c == ',' || c == ';' || c == '\t'; }

// A field's number: all of it, nothing more.
inline bool FieldNumber(const char* p, const char* end, const char* buffer_end, double* v, ScanCode* code) {
  *code = ScanCode::kNotNumber;
  if (p == end) return false;
  const char* stop = nullptr;
  if (ParseNumberFast(p, buffer_end, v, &stop, [end](const char* s) { return s == end; })) {
    *code = ScanCode::kOk;
    return true;
  }
  NumberScan r = ParseNumberGeneral(p, end, v);
  if (r.code == ScanCode::kOk && r.ptr != end) return false;
  *code = r.code;
  return r.code == ScanCode::kOk;
}

bool KeepValueMatches(const RecordFormat& f, const char* p, const char* end);

}  // namespace line_detail

// Reads the lines of [first, last) (`last` a line end or the end of the
// data; `buffer_end` the end of the bytes that may be read, for the fast
// number path) and calls sink(value, start) for X, Y and Z of each record
// kept. `file_start`: `first` is the start of the file, whose first line
// with text may be a header. Empty lines are skipped. Stops at a line with too few
// fields (kNoSuchField) or a field that is no number, with `stop` at its
// start.
template <class Sink>
RangeScan ScanLines(const char* first, const char* last, const char* buffer_end, const RecordFormat& f,
                    bool file_start, LineCounts* counts, Sink&& sink) {
  using namespace line_detail;
  const int need = 1 + std::max(std::max(f.x, f.y), std::max(f.z, f.keep_field));
  std::vector<const char*> from(static_cast<size_t>(need)), to(static_cast<size_t>(need));
  const char* p = first;
  bool first_line = file_start;
  while (p < last) {
    const char* eol = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(last - p)));
    if (eol == nullptr) eol = last;
    const char* line = p;
    const char* q = p;
    // A byte order mark at the start of the file is no text.
    if (first_line && eol - q >= 3 && std::memcmp(q, "\xEF\xBB\xBF", 3) == 0) q += 3;
    while (q < eol && IsBlank(*q)) ++q;
    p = eol + (eol < last ? 1 : 0);
    if (q == eol) continue;  // an empty line
    bool may_be_header = first_line;  // the first line with text
    first_line = false;
    int n = 0;
    for (;;) {
      const char* start = q;
      while (q < eol && !IsSeparator(*q) && !IsBlank(*q)) ++q;
      if (n < need) {
        from[static_cast<size_t>(n)] = start;
        to[static_cast<size_t>(n)] = q;
      }
      ++n;
      while (q < eol && IsBlank(*q)) ++q;
      if (q == eol) break;
      if (IsSeparator(*q)) {
        ++q;
        while (q < eol && IsBlank(*q)) ++q;
      }
    }
    if (n < need) {
      if (may_be_header) {
        counts->header = true;
        continue;
      }
      return {line, ScanCode::kNoSuchField};
    }
    double v[3];
    const int fields[3] = {f.x, f.y, f.z};
    for (int k = 0; k < 3; ++k) {
      size_t i = static_cast<size_t>(fields[k]);
      ScanCode code;
      if (!FieldNumber(from[i], to[i], buffer_end, &v[k], &code)) {
        if (may_be_header && code == ScanCode::kNotNumber) {
          counts->header = true;
          break;
        }
        return {from[i], code};
      }
    }
    if (may_be_header && counts->header) continue;
    if (f.keep_field >= 0 &&
        !KeepValueMatches(f, from[static_cast<size_t>(f.keep_field)], to[static_cast<size_t>(f.keep_field)])) {
      ++counts->dropped;
      continue;
    }
    ++counts->kept;
    for (int k = 0; k < 3; ++k) sink(v[k], from[static_cast<size_t>(fields[k])]);
  }
  return {last, ScanCode::kOk};
}

}  // namespace qrs
