// The options that choose the records of LAS files: --keep class=V,...,
// --drop class=V,..., --returns, --z-range and --keep-withheld, read into
// Options::las_filter.
#pragma once

#include <string>

#include "front_ends/options.h"

namespace qrs {

// True when --keep names ASPRS classes (class=...), not a field of text.
bool KeepsClasses(const std::string& keep);

// o->las_filter from the options; false, with *err, for a value that is
// not one.
bool ParseLasFilter(Options* o, std::string* err);

// True when the options choose records by a field only LAS files have.
bool FiltersLasFields(const Options& o);

}  // namespace qrs
