// The files for GIS tools, written through GDAL: the GeoTIFF or COG, the
// .prj beside the EHdr header, the hillshade picture, and the VRT mosaic of
// a batch. In a build with GDAL, GDAL is in a module of its own that the
// first call below (but GdalBuilt and GdalDescription) loads
// (gis_module.cpp); when it cannot be loaded, every call fails, naming the
// module and why. In a build without GDAL (gis_none.cpp) each of them fails
// with kWithoutGdal and GdalBuilt() is false.
#pragma once

#include <string>
#include <vector>

#include "engine/converted_grid.h"
#include "engine/output_request.h"
#include "outputs/descriptor_answers.h"
#include "outputs/gis_job.h"
#include "outputs/result_set.h"

namespace qrs {

inline constexpr const char* kWithoutGdal = "built without GDAL";

bool GdalBuilt();
// "GDAL 3.6.2" (the GDAL the program was built with), or kWithoutGdal.
std::string GdalDescription();

// True when the calls below can be made: in a build with GDAL, its module
// is loaded (it is loaded once, by whichever call comes first).
bool GisReady(std::string* err);

// True when GDAL understands `srs` (EPSG:25830, a WKT, a PROJ string).
bool CheckSrs(const std::string& srs, std::string* err);

// Writes into their temporary files, and finishes, the GIS files that
// set.request asks for: set.prj (the ESRI WKT), set.tif (the GeoTIFF or
// COG, straight from made.grid) and set.png (the picture). Each was made (the
// GeoTIFF and the picture by CreateIn, in set.gdal_folder) and handed over;
// none is published here. `answers` tell the
// NODATA value they declare (DeclaredNodata).
bool WriteGisFiles(ResultSet& set, const ConvertedGrid& made, const DescriptorAnswers& answers, std::string* err);

// Fills the empty cells of made.grid (those holding its declared NODATA
// value) that lie within set.request.fill_m metres of a cell with data, by
// GDAL's inverse-distance fill; the others keep NODATA.
bool FillGaps(ResultSet& set, const ConvertedGrid& made, const DescriptorAnswers& answers, std::string* err);

// Reads band 1 of the raster at `path` and what tells its grid apart
// (GisRaster), its CRS compared with `srs`.
bool ReadRaster(const std::string& path, const std::string& srs, GisRaster* out, std::string* err);

// A mosaic of the converted tiles, whose files (GeoTIFFs, or EHdr .raw) are
// named by `tiles`: every tile on the lattice of the first one goes into the
// VRT written at vrt.temp_name(), with `scale` set on its band; the others
// are named in *left_out (one line each, why). Finishes `vrt`, does not
// publish it.
bool BuildMosaic(OutputFile& vrt, const std::vector<std::string>& tiles, double scale, StepProgress* progress,
                 std::vector<std::string>* left_out, std::string* err);

// What the run's report says of `srs` when its horizontal unit is not the
// metre (a CRS in US survey feet or in degrees): *note names the unit that
// the coordinates and the cell size are then in; empty for the metre.
bool SrsUnitNote(const std::string& srs, std::string* note, std::string* err);

// The picture of a mosaic (--vrt with --preview), as --preview draws a
// tile's: from the VRT GDAL reads at `vrt`, written into `picture` and its
// world file into `world`, both made by Create, `picture` handed over;
// each is finished, not published.
bool WriteMosaicPicture(const std::string& vrt, OutputFile& picture, const std::string& picture_name,
                        OutputFile& world, const std::string& world_name, StepProgress* progress, std::string* err);

}  // namespace qrs
