#include "front_ends/option_checks.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/text_format.h"
#include "front_ends/result_paths.h"
#include "points/number_scan.h"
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

// The pixel size the descriptor records is the cells' size: 5 m, or
// --cell's. A value of another size would describe a grid that is not the
// one written. Text that is no number is left to the conversion's message.
bool CheckPixelSize(const Options& o, std::string* err) {
  const std::string& v = o.pixel_size;
  double d = 0;
  NumberScan r = ParseNumber(v.data(), v.data() + v.size(), &d);
  if (v.empty() || r.code != ScanCode::kOk || r.ptr != v.data() + v.size()) return true;
  const double cell = o.cell.value_or(5.0);
  if (d == cell) return true;
  *err = "--pixel-size " + Shown(v) + ": the cells are " + FormatShortest(cell) + " m (" +
         (o.cell ? "--cell " + FormatShortest(cell) : std::string("the dialogue's grid; --cell SIZE for others")) +
         ") and the descriptor records their size: leave --pixel-size out, or give " + FormatShortest(cell) +
         " (with a decimal point to record it as a decimal)";
  return false;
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

}  // namespace

bool CheckOptions(Options* o, int* status, std::string* err) {
  *status = 2;
  if (!CheckFiles(*o, err)) return false;
  if ((!o->columns.empty() && !ParseColumns(o->columns, &o->format, err)) ||
      (!o->keep.empty() && !ParseKeep(o->keep, &o->format, err)))
    return false;
  return CheckPixelSize(*o, err) && CheckGis(*o, status, err) && CheckResultNames(*o, err);
}

}  // namespace qrs
