// The text of --extent XMIN,YMIN,XMAX,YMAX: the outer edges of the grid,
// in metres, as GDAL's -te gives them.
#pragma once

#include <string>

#include "engine/geometry.h"

namespace qrs {

// Reads `text` into *b: four numbers split by commas, west below east and
// south below north. False with *err saying what is wrong.
bool ParseExtent(const std::string& text, GridBounds* b, std::string* err);

}  // namespace qrs
