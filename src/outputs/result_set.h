// The result files of one run as a set: their names, the files written
// aside under temporary names until all are complete, the lock that keeps
// other runs off the result meanwhile, GDAL's scratch file, and what the
// command line asks of them.
#pragma once

#include <cstdint>
#include <string>

#include "engine/output_request.h"
#include "outputs/grid_tally.h"
#include "platform/platform.h"

namespace qrs {

struct ResultSet {
  // No other run writes this result meanwhile; held until the files below
  // are gone or in place (declared first, so that it is let go last).
  ResultLock lock;
  // The names are logical (c:\images\...) in the dialogue, the system's
  // own on the command line.
  bool logical_names = true;
  std::string source;  // the point file the results come from, as named (for messages)
  std::string base;    // the result's name without its suffixes (SetResultNames)

  // Names as the user sees them, and the files written aside under them.
  std::string raster_name;      // the raster
  std::string descriptor_name;  // its descriptor
  std::string header_name;      // the EHdr header that lets GIS tools open the raster
  OutputFile raster, descriptor, header;

  // Files for GIS tools, when the command line asks for them.
  OutputRequest request;
  // The folder GDAL writes the files below in (declared before them, so
  // that it outlives them).
  PrivateFolder gdal_folder;
  std::string tif_name;  // the GeoTIFF or COG
  std::string prj_name;  // the coordinate system beside the EHdr header (ESRI WKT)
  std::string png_name;  // the hillshade picture
  std::string pgw_name;  // its world file
  OutputFile tif, prj, png, pgw;
  std::string options_name;  // request.options_record, when there is one
  OutputFile options;

  // Lines of the grid written to `raster` so far (RasterLines).
  int64_t raster_lines = 0;

  // The grid's cells tallied (with request.count_empty or count_range), by
  // the raster's writer for the lines it gives back, by FileSink the rest.
  GridTally tally;
  // A grid of counts (Stat::kCount): its lowest and highest cell, but the
  // empty ones when they are declared, which the descriptor states in
  // place of the altitudes of the records (FileSink, after the pass).
  bool has_count_range = false;
  int32_t lowest_count = 0, highest_count = 0;

  // With request.count_empty, the cells no record reached, when they could
  // be told (no record's value is 0); -1 otherwise.
  int64_t empty_cells = -1;
};

// The system's name for one of the set's file names.
inline std::string NativeName(const ResultSet& set, const std::string& name) {
  return set.logical_names ? NativePath(name) : name;
}

}  // namespace qrs
