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
  bool preview = false;                        // BASE_lidar_m4.png, a hillshade
  // Empty cells hold `nodata` (nodata_m metres at the unit's scale), and
  // every file declares it, whatever the coverage answer.
  bool has_nodata = false;
  double nodata_m = 0.0;
  int32_t nodata = 0;
  // > 0: empty cells within this many metres of data are filled by
  // inverse-distance weighting (GDALFillNodata) after the second pass.
  double fill_m = 0.0;
  bool fill_interior = false;  // only the gaps the grid's border does not reach
  int threads = 1;                    // for GDAL's compression
  StepProgress* progress = nullptr;  // may be null
};

// Whether GIS files (WriteGisFiles) are made, from the grid, as the results
// are written.
inline bool MakesGisFiles(const OutputRequest& r) {
  return !r.srs.empty() || r.raster != RasterFormat::kNone || r.preview;
}

}  // namespace qrs
