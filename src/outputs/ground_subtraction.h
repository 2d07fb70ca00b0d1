// Heights above the ground: a raster of the ground's altitudes on the same
// grid, as this program writes it (its GeoTIFF), subtracted from the
// grid's cells one by one.
#pragma once

#include <cstdint>
#include <string>

#include "outputs/gis_job.h"

namespace qrs {

// Subtracts `ground` (read from the file `name`, GisRaster) from `cells`,
// which lie at `g` in cell values of `per_metre` a metre, with the CRS the
// user gave (`srs`, empty: none; ground.same_srs tells whether they agree).
// A cell empty in either (holding `nodata`, or the ground's NODATA) is
// empty. Refuses, changing nothing, a raster of another type, size, corner,
// cell, unit or CRS, naming the difference, and a height that a 32-bit
// value cannot hold or that is the NODATA value.
bool SubtractGround(const GisRaster& ground, const std::string& name, const GisCells& cells, const GisGeometry& g,
                    double per_metre, int32_t nodata, const std::string& srs, std::string* err);

}  // namespace qrs
