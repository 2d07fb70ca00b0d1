// The extent survey: the first pass over the point file, the grid size that
// follows from it, and the console report of both.
#pragma once

#include <ostream>
#include <string>

#include "conversion.h"

namespace qrs {

// Runs the first pass, sets the extent, ico, nb_lig and nb_col, and prints
// the extent, the altitude range and the image size.
bool Survey(Conversion& c, std::ostream& out, std::string* err);

}  // namespace qrs
