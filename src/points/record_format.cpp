/*
 * Turns the texts of --columns and --keep into a RecordFormat, and tells ScanLines whether a
 * line's keep field holds a wanted value. Either parser makes the format delimited, or on failure
 * leaves it as it was and puts a message in *err. Kept values stay text and are read as numbers
 * only while matching.
 */
#include "points/record_format.h"

#include <cstdlib>

namespace qrs {

namespace {

// A field number from 1, as the command line gives it.
bool FieldIndex(const std::string& text, int* index) {
  // Four digits at most keep atoi from overflowing; a sign or blank fails here too.
  if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  int v = std::atoi(text.c_str());
  if (v < 1) return false;
  *index = v - 1;
  return true;
}

// Empty parts are kept: "2,,9" gives three, and an empty text gives one.
std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (;;) {
    size_t at = text.find(sep, from);
    parts.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) return parts;
    from = at + 1;
  }
}

// The value as a number, when all of it is one.
bool AsNumber(const char* p, const char* end, double* v) {
  // `end` is also passed as the buffer's end, since a kept value's string has no more bytes to
  // read.
  ScanCode code;
  return line_detail::FieldNumber(p, end, end, v, &code);
}

}  // namespace

bool ParseColumns(const std::string& text, RecordFormat* f, std::string* err) {
  std::vector<std::string> parts = Split(text, ',');
  int x, y, z;
  if (parts.size() != 3 || !FieldIndex(parts[0], &x) || !FieldIndex(parts[1], &y) || !FieldIndex(parts[2], &z)) {
    *err = "--columns " + text + ": three field numbers from 1 are needed, as in 1,2,3";
    return false;
  }
  f->delimited = true;
  f->x = x, f->y = y, f->z = z;
  return true;
}

bool ParseKeep(const std::string& text, RecordFormat* f, std::string* err) {
  size_t eq = text.find('=');
  int field;
  if (eq == std::string::npos || !FieldIndex(text.substr(0, eq), &field) || eq + 1 == text.size()) {
    *err = "--keep " + text + ": a field number from 1, then = and the values kept, as in 5=2 or 5=2,9";
    return false;
  }
  f->delimited = true;
  f->keep_field = field;
  f->keep_values = Split(text.substr(eq + 1), ',');
  return true;
}

namespace line_detail {

bool KeepValueMatches(const RecordFormat& f, const char* p, const char* end) {
  double v = 0;
  bool number = AsNumber(p, end, &v);
  for (const std::string& want : f.keep_values) {
    // Equal bytes match first, so a value that is no number can be kept; otherwise 2 matches 2.0
    // by value.
    if (static_cast<size_t>(end - p) == want.size() && std::memcmp(p, want.data(), want.size()) == 0) return true;
    double w = 0;
    if (number && AsNumber(want.data(), want.data() + want.size(), &w) && w == v) return true;
  }
  return false;
}

}  // namespace line_detail

}  // namespace qrs
