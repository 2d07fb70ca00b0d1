// The checks of the command line's options taken together, made once they
// are read and before any file is converted.
#pragma once

#include <string>

#include "front_ends/options.h"

namespace qrs {

// Checks `*o`, reads --columns and --keep into o->format and, when a GIS
// file is asked for, loads GDAL. False when the run cannot go on: *err
// says why and *status is the exit status, 2 for a usage error or 1 when
// GDAL could not be loaded.
bool CheckOptions(Options* o, int* status, std::string* err);

}  // namespace qrs
