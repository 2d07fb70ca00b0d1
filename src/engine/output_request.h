// What the command line asks of the result files beyond the dialogue's
// three: a GeoTIFF or a Cloud Optimized GeoTIFF, a coordinate system, a
// declared NODATA value, a quick-look picture. The dialogue leaves it as it
// is made: the three files alone.
#pragma once

#include <cstdint>
#include <string>

namespace qrs {

// How far a step of GDAL's (overviews, the COG, the picture, the mosaic)
// has come; the front end shows it, the engine never does.
class StepProgress {
 public:
  virtual ~StepProgress() = default;
  // `share` from 0 to 1 of the step named `step`.
  virtual void StepReached(const char* step, double share) = 0;
};

enum class RasterFormat { kNone, kGTiff, kCog };

struct OutputRequest {
  bool legacy = true;                          // the raster, descriptor and EHdr header
  RasterFormat raster = RasterFormat::kNone;   // BASE_lidar_m4.tif
  std::string srs;                             // as the user gave it; empty: none
  std::string unit_type = "m";                 // of the altitudes, as the GeoTIFF states it
  bool preview = false;                        // BASE_lidar_m4.png, a hillshade
  // Empty cells hold `nodata` (nodata_m metres at the unit's scale), and
  // every file declares it, whatever the coverage answer.
  bool has_nodata = false;
  double nodata_m = 0.0;
  int32_t nodata = 0;
  // > 0: empty cells within this many metres of data are filled by
  // inverse-distance weighting (GDALFillNodata) after the second pass.
  double fill_m = 0.0;
  // The options that shaped the result, as the command line records them
  // with --skip-existing (BASE_lidar_m4.options, and in the GeoTIFF's
  // metadata), so that a later run can tell whether the result is its own;
  // empty: not recorded.
  std::string options_record;
  // Count the empty cells (ResultSet::empty_cells) when they hold 0 with
  // nothing declared, for the command line to say how many read as 0 m.
  bool count_empty = false;
  // The cells are counts (--stat count): their range is found for the
  // descriptor (ResultSet::lowest_count).
  bool count_range = false;
  // Not empty: the raster at this path, of the same grid, is subtracted
  // from the grid's cells after the second pass (heights above it).
  std::string subtract;
  bool fill_interior = false;  // only the gaps the grid's border does not reach
  int threads = 1;                    // for GDAL's compression
  // The GeoTIFF's compression, as GDAL names it (DEFLATE, ZSTD, LZW, LERC,
  // NONE), and LERC's largest error, in the cells' unit.
  std::string compress = "DEFLATE";
  double lerc_max_error = 0.0;
  StepProgress* progress = nullptr;  // may be null
};

// Whether GIS files (WriteGisFiles) are made, from the grid, as the results
// are written.
inline bool MakesGisFiles(const OutputRequest& r) {
  return !r.srs.empty() || r.raster != RasterFormat::kNone || r.preview;
}

}  // namespace qrs
