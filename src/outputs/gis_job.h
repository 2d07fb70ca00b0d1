// What the GDAL module is given to write the GIS files of one run, or to
// fill the gaps of its grid: the grid's cells, where they lie, what they
// mean, and the files to write into. The program fills it from its own
// record of the run (gis_module.cpp); the module sees nothing else of it.
// The module is built apart from the program, so this header, and those it
// includes, are covered by the build stamp (cmake/build_stamp.cmake).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/output_request.h"
#include "platform/output_file.h"

namespace qrs {

// The grid's cells, lent: `lines` lines (north to south) of `columns`
// cells (west to east), line i at rows[i].
struct GisCells {
  int32_t* const* rows = nullptr;
  int64_t lines = 0;
  int64_t columns = 0;
};

// Where the grid lies: the outer upper-left corner and the size of a cell.
struct GisGeometry {
  double x_min = 0.0;  // west edge of column 0
  double y_max = 0.0;  // north edge of line 0
  double cell = 0.0;   // width and height of a cell, metres
};

// A file the module writes and finishes: by its name in its folder
// (file->folder(), file->gdal_name()) when it has one, else by its
// temporary name (file->temp_name()); the program made it, handed it over,
// and publishes it. Null when the file is not asked for.
struct GisFile {
  OutputFile* file = nullptr;
  std::string name;  // as the user sees it, for messages
};

struct GisJob {
  GisCells cells;
  GisGeometry geometry;
  double per_metre = 1.0;  // cell values a metre (the unit's scale)
  bool counts = false;     // the cells count records (--stat count): no unit, no scale
  bool has_nodata = false;  // the cells holding `nodata` are empty
  int32_t nodata = 0;
  // The cells are Float32 (their bits in `cells`), NODATA then
  // `float_nodata`.
  bool float_cells = false;
  float float_nodata = 0.0f;

  std::string srs;  // the coordinate system as the user gave it; empty: none
  std::string unit_type = "m";  // of the altitudes
  GisFile srs_file;  // the ESRI WKT beside the EHdr header
  GisFile raster;    // the GeoTIFF or COG
  bool cog = false;  // the raster is a Cloud Optimized GeoTIFF
  std::string compress = "DEFLATE";  // as GDAL names it: DEFLATE, ZSTD, LZW, LERC or NONE
  double lerc_max_error = 0.0;       // LERC's largest error, in the cells' unit
  GisFile picture;   // the hillshade
  GisFile world;     // the picture's world file (.pgw)

  std::string options_record;  // the GeoTIFF's RASTERSMITH_OPTIONS metadata; empty: none
  double fill_m = 0.0;     // the gap fill's reach, metres
  std::string grid_name;  // the point file the grid comes from, for the gap fill's messages
  int threads = 1;                   // for GDAL's compression
  StepProgress* progress = nullptr;  // may be null
};

// A raster read by the module (band 1), with what tells its grid, CRS and
// unit apart, for the program to compare with its own grid.
struct GisRaster {
  int64_t lines = 0, columns = 0;
  int bands = 0;
  std::string type;         // GDAL's name of band 1's type: "Int32", "Float32"
  double transform[6] = {};  // GDAL's geotransform
  bool has_nodata = false;
  double nodata = 0.0;
  double scale = 1.0;        // to the unit type (metres for this program's altitudes)
  std::string unit_type;     // "m", or "" as with counts
  bool has_srs = false;
  std::string srs_name;      // the CRS's name, for messages
  bool same_srs = false;     // the CRS is the one asked for (both none, or alike)
  std::vector<int32_t> cells;  // lines x columns, north to south, read only when the type is Int32
};

}  // namespace qrs
