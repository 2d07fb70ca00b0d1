/*
 * Turns the texts of the record-choosing options into one LasFilter. ParseLasFilter starts from a
 * default filter, lets --keep replace its classes, then applies --drop, the returns and the
 * altitude range. The readers of classes and numbers take a field whole or refuse it, so
 * characters left over are an error.
 */
#include "front_ends/las_options.h"

#include <vector>

#include "base/text_format.h"
#include "points/number_scan.h"

namespace qrs {

namespace {

constexpr char kClassPrefix[] = "class=";

// The classes of "class=V[,V...]", each 0 to 255.
bool ParseClasses(const std::string& option, const std::string& text, std::bitset<256>* classes, std::string* err) {
  classes->reset();
  // kClassPrefix is an array, so sizeof counts its closing NUL as well: 7 less 1 skips the six
  // characters of "class=". The caller must have checked that the prefix is there.
  const std::string list = text.substr(sizeof kClassPrefix - 1);
  size_t at = 0;
  for (;;) {
    const size_t comma = list.find(',', at);
    const std::string v = list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    int n = 0;
    // Three digits at most keep std::stoi from overflowing or throwing: "256" passes here and
    // stops at the range test, while the empty field in "2,,9" stops here.
    bool ok = !v.empty() && v.size() <= 3;
    for (char c : v) ok = ok && c >= '0' && c <= '9';
    if (ok) n = std::stoi(v);
    if (!ok || n > 255) {
      *err = option + " " + Shown(text) + ": " + Shown(v) +
             " is not an ASPRS class (0 to 255); give class= then the classes, as in class=2,9";
      return false;
    }
    classes->set(static_cast<size_t>(n));
    if (comma == std::string::npos) return true;
    // After a trailing comma this is the end of the list, and the next field is empty: "class=2,"
    // is refused.
    at = comma + 1;
  }
}

bool ParseNumberText(const std::string& v, double* d) {
  if (v.empty()) return false;
  NumberScan r = ParseNumber(v.data(), v.data() + v.size(), d);
  return r.code == ScanCode::kOk && r.ptr == v.data() + v.size();
}

}  // namespace

// Searching backwards from position 0 can match only at the start, which makes this a prefix test.
bool KeepsClasses(const std::string& keep) { return keep.rfind(kClassPrefix, 0) == 0; }

bool ParseLasFilter(Options* o, std::string* err) {
  LasFilter& f = o->las_filter;
  f = LasFilter{};
  f.keep_withheld = o->keep_withheld;
  if (KeepsClasses(o->keep) && !ParseClasses("--keep", o->keep, &f.classes, err)) return false;
  if (!o->drop.empty()) {
    std::bitset<256> dropped;
    if (!KeepsClasses(o->drop)) {
      *err = "--drop " + Shown(o->drop) + ": give class= then the classes dropped, as in class=7,18";
      return false;
    }
    if (!ParseClasses("--drop", o->drop, &dropped, err)) return false;
    // Dropping comes after keeping, so a class named in both is dropped: --keep class=2,9 with
    // --drop class=9 leaves 2.
    f.classes &= ~dropped;
  }
  // Text other than these three leaves the default in place, without an error.
  if (o->returns == "first") f.returns = LasFilter::Returns::kFirst;
  if (o->returns == "last") f.returns = LasFilter::Returns::kLast;
  if (o->returns == "single") f.returns = LasFilter::Returns::kSingle;
  if (!o->z_range.empty()) {
    const size_t comma = o->z_range.find(',');
    double lo = 0, hi = 0;
    // Equal bounds pass; !(lo <= hi) also refuses a NaN.
    if (comma == std::string::npos || !ParseNumberText(o->z_range.substr(0, comma), &lo) ||
        !ParseNumberText(o->z_range.substr(comma + 1), &hi) || !(lo <= hi)) {
      *err = "--z-range " + Shown(o->z_range) + ": two numbers MIN,MAX, the first not above the second, as in -5,300";
      return false;
    }
    f.z_min = lo;
    f.z_max = hi;
  }
  return true;
}

bool FiltersLasFields(const Options& o) {
  // --keep-withheld does not count as such a choice, and "all" is the value of --returns that
  // chooses nothing.
  return KeepsClasses(o.keep) || !o.drop.empty() || o.returns != "all" || !o.z_range.empty();
}

}  // namespace qrs
