// --vrt: the GDAL mosaic of the tiles a run converted or skipped.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "front_ends/options.h"

namespace qrs {

// Writes the mosaic of `tiles` (their GeoTIFFs or EHdr rasters) to o.vrt,
// aside and then put in place, with a progress bar on a terminal. What
// went wrong, and the tiles left out, are said on `errs`; false when there
// was no tile, a tile was left out or the mosaic failed.
bool WriteMosaic(const Options& o, const std::vector<std::string>& tiles, std::ostream& errs);

}  // namespace qrs
