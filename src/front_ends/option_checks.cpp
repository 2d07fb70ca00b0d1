#include "front_ends/option_checks.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "base/text_format.h"
#include "front_ends/grid_extent.h"
#include "front_ends/result_paths.h"
#include "outputs/gis.h"

namespace qrs {

namespace {

// The point files named: none from standard input, and one alone with -o.
bool CheckFiles(const Options& o, std::string* err) {
  for (const std::string& file : o.files)
    if (file == "-") {
      *err = "-: a point file may be read twice, so it cannot come from standard input; name a file";
      return false;
    }
  if (!o.output.empty() && o.files.size() > 1) {
    *err = "-o/--output names the results of one FILE; use --out-dir for " + std::to_string(o.files.size()) +
           " files";
    return false;
  }
  return true;
}

// The first option that needs GDAL, or null when none does.
const char* GdalOption(const Options& o) {
  for (const std::string& f : o.formats)
    if (f != "raw") return "--format";
  if (!o.srs.empty()) return "--srs";
  if (!o.vrt.empty()) return "--vrt";
  if (o.preview) return "--preview";
  if (o.fill) return "--fill";
  return nullptr;
}

// The GIS files asked for: GDAL loaded (status 1 when it cannot be), and
// a coordinate system it knows.
bool CheckGis(const Options& o, int* status, std::string* err) {
  *status = 2;
  if (std::count(o.formats.begin(), o.formats.end(), "GTiff") + std::count(o.formats.begin(), o.formats.end(), "COG") >
      1) {
    *err = "--format: GTiff and COG both name BASE_lidar_m4.tif; choose one (a COG is a GeoTIFF)";
    return false;
  }
  const char* gdal_option = GdalOption(o);
  if (gdal_option != nullptr && !GdalBuilt()) {
    *err = std::string(gdal_option) + ": " + kWithoutGdal +
           "; this build writes the three raw files only (--nodata included)";
    return false;
  }
  if (o.fill && !o.nodata && !o.background) {
    *err = "--fill needs --nodata or --background, so that the empty cells are known";
    return false;
  }
  // GDAL is loaded once it is known to be needed, before any file is
  // converted: a module that cannot be loaded fails the run at once.
  if (gdal_option != nullptr && !GisReady(err)) {
    *status = 1;
    return false;
  }
  return o.srs.empty() || CheckSrs(o.srs, err);
}

// Two point files of one name in a batch would write one result.
bool CheckResultNames(const Options& o, std::string* err) {
  std::vector<std::pair<std::string, std::string>> bases;
  for (const std::string& file : o.files) bases.push_back({ResultBase(o, file), file});
  std::sort(bases.begin(), bases.end());
  for (size_t k = 1; k < bases.size(); ++k)
    if (bases[k].first == bases[k - 1].first) {
      *err = Shown(bases[k - 1].second) + " and " + Shown(bases[k].second) + " would both write " +
             Shown(bases[k].first) + "_lidar_m4.*";
      return false;
    }
  return true;
}

// The options of a surface: with its method, and values it takes.
bool CheckSurface(const Options& o, std::string* err) {
  if (o.max_edge && o.method != "tin") {
    *err = "--max-edge is an option of --method tin";
    return false;
  }
  if ((o.radius || o.power != 1.0 || o.min_points != 1) && o.method != "idw") {
    *err = "--radius, --power and --min-points are options of --method idw";
    return false;
  }
  if (o.radius && !(std::isfinite(*o.radius) && *o.radius > 0)) {
    *err = "--radius " + FormatShortest(*o.radius) + ": the radius must be a finite number of metres above 0";
    return false;
  }
  if (!std::isfinite(o.power) || o.power < 0) {
    *err = "--power " + FormatShortest(o.power) + ": the power must be a finite number, 0 or more";
    return false;
  }
  if (o.max_edge && !std::isfinite(*o.max_edge)) {
    *err = "--max-edge must be a finite number of metres (leave it out for no limit)";
    return false;
  }
  return true;
}

}  // namespace

bool CheckOptions(Options* o, int* status, std::string* err) {
  *status = 2;
  if (!CheckFiles(*o, err)) return false;
  if ((!o->columns.empty() && !ParseColumns(o->columns, &o->format, err)) ||
      (!o->keep.empty() && !ParseKeep(o->keep, &o->format, err)))
    return false;
  if (o->bounded && !ParseExtent(o->extent, &o->bounds, err)) return false;
  if (!CheckSurface(*o, err)) return false;
  return CheckGis(*o, status, err) && CheckResultNames(*o, err);
}

}  // namespace qrs
