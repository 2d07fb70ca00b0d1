// Where the command line puts the results of a point file, and whether
// those of an earlier run are still current (--skip-existing).
#pragma once

#include <string>
#include <vector>

#include "engine/output_request.h"
#include "front_ends/options.h"

namespace qrs {

// A file name without the extensions of the files this program reads or
// writes, in any case: a last .gz, then one of .xyz, .txt, .csv, .las,
// .laz, .raw, .hdr, .prj, .tif, .tiff, .png or .vrt ("UP.XYZ" and
// "t.csv.gz" are "UP" and "t"). A name that is all extension keeps it.
std::string WithoutKnownExtensions(const std::string& name);

// The base name of a point file's results: -o BASE, DIR/<name> with
// --out-dir, or beside the point file, <name> being its file name; BASE
// and <name> without the extensions of WithoutKnownExtensions, so that
// "-o dem.tif" writes dem_lidar_m4.tif.
std::string ResultBase(const Options& o, const std::string& file);

// The file of a tile that goes into the mosaic: its GeoTIFF, or else its
// EHdr raster.
std::string TileFile(const Options& o, const std::string& file, const OutputRequest& request);

// The final names of the files a point file's results are, in the order
// they are put in place.
std::vector<std::string> ResultFiles(const std::string& base, const OutputRequest& request);

// The options that shape a result, one a line, as --skip-existing
// records them beside it (BASE_lidar_m4.options): the unit, the cells and
// their alignment, the statistic, the empty cells' value, the coordinate
// system, the formats, the records' columns and filter, the gap fill and
// the pixel size recorded.
std::string OptionsRecord(const Options& o);

// A complete result of this run's options newer than its point file: every
// file asked for (the raster, the descriptor and the header by default,
// and with request.options_record the options file), each no older than
// the point file, the last one put in place (the header) no older than
// any, and the options file holding request.options_record.
bool ResultIsCurrent(const std::string& file, const std::string& base, const OutputRequest& request);

}  // namespace qrs
