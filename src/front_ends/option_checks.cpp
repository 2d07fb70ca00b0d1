#include "front_ends/option_checks.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "base/extended_arithmetic.h"
#include "base/text_format.h"
#include "base/units.h"
#include "front_ends/batch_files.h"
#include "front_ends/grid_extent.h"
#include "front_ends/las_options.h"
#include "front_ends/result_paths.h"
#include "outputs/gis.h"
#include "points/number_scan.h"
#include "platform/platform.h"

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

// --background and --nodata: a value the raster can hold in the unit.
bool CheckAltitude(const char* option, const std::optional<double>& value, int32_t escala, std::string* err) {
  int64_t scaled = 0;
  if (!value || (ScaleAltitude(*value, UnitCoef(escala), &scaled) && FitsInt32(scaled))) return true;
  *err = std::string(option) + ": " + FormatShortest(*value) + " metres does not fit in a 32-bit raster value in " +
         UnitName(escala);
  return false;
}

// The first option that needs GDAL, or null when none does.
const char* GdalOption(const Options& o) {
  for (const std::string& f : o.formats)
    if (f != "raw") return "--format";
  if (!o.srs.empty()) return "--srs";
  if (!o.vrt.empty()) return "--vrt";
  if (o.preview) return "--preview";
  if (o.fill) return "--fill";
  if (!o.subtract.empty()) return "--subtract";
  if (o.compress) return "--compress";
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
  const bool tif = std::count(o.formats.begin(), o.formats.end(), "GTiff") +
                       std::count(o.formats.begin(), o.formats.end(), "COG") > 0;
  if (o.type == "float32" && o.cell_stat == Stat::kCount) {
    *err = "--type float32: counts are whole numbers; --stat count writes Int32 cells";
    return false;
  }
  if (o.type == "float32" &&
      (o.cell_stat == Stat::kRange || o.cell_stat == Stat::kMedian || o.cell_stat == Stat::kPercentile)) {
    *err = "--type float32: --stat " + o.stat + " is written as Int32 cells only";
    return false;
  }
  if (o.type == "float32" && !o.subtract.empty()) {
    *err = "--type float32: --subtract takes Int32 cells only";
    return false;
  }
  if (o.compress && !tif) {
    *err = "--compress: needs --format GTiff or COG (the raw raster is never compressed)";
    return false;
  }
  if (o.lerc_max_error && (!o.compress || *o.compress != "lerc")) {
    *err = "--lerc-max-error: needs --compress lerc";
    return false;
  }
  if (o.lerc_max_error && !(*o.lerc_max_error >= 0.0)) {
    *err = "--lerc-max-error: " + FormatShortest(*o.lerc_max_error) + " is below 0";
    return false;
  }
  if (o.fill && !o.nodata && !o.background) {
    *err = "--fill needs --nodata or --background, so that the empty cells are known";
    return false;
  }
  if (!o.subtract.empty() && !o.nodata && !o.background) {
    *err = "--subtract needs --nodata or --background, so that the empty cells are known";
    return false;
  }
  if (!o.subtract.empty() && o.cell_stat == Stat::kCount) {
    *err = "--subtract: the cells count records (--stat count); there is no ground to subtract from a count";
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

// The folder the results go into must be there: said of the option, not
// of the first result file that could not be made in it.
bool CheckResultFolder(const Options& o, std::string* err) {
  const size_t cut = o.output.find_last_of(kPathSeparators);
  if (!o.output.empty() && cut != std::string::npos && !FolderExists(o.output.substr(0, cut + 1))) {
    *err = "-o " + Shown(o.output) + ": no folder " + Shown(o.output.substr(0, cut + 1)) + " to write into";
    return false;
  }
  return true;
}

// The pixel size the descriptor records is the cells' size: 5 m, or
// --cell's. A value of another size would describe a grid that is not the
// one written. Text that is no number is left to the conversion's message.
bool CheckPixelSizeIsTheCells(const Options& o, std::string* err) {
  if (!o.pixel_size_given) return true;  // the cells' own size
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
  // The same by the folders as files ("d/t" and "./d/t", or a link to d).
  std::map<ResultPlace, std::string> first;
  const std::vector<ResultPlace> places = PlacesOf(o);
  for (size_t k = 0; k < o.files.size(); ++k) {
    auto [there, fresh] = first.try_emplace(places[k], o.files[k]);
    if (!fresh) {
      *err = Shown(there->second) + " and " + Shown(o.files[k]) + " would both write " +
             Shown(ResultBase(o, o.files[k])) + "_lidar_m4.*";
      return false;
    }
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
  if (o.method != "bin" && o.stat != "last") {
    *err = "--stat " + o.stat + ": the cells of --method " + o.method + " are the surface's, not a statistic of records";
    return false;
  }
  if (o.method != "bin" && o.type == "float32") {
    *err = "--type float32: --method " + o.method + " writes Int32 cells only";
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
  if (!CheckFiles(*o, err) || !CheckAltitude("--background", o->background, o->escala, err) ||
      !CheckAltitude("--nodata", o->nodata, o->escala, err))
    return false;
  if ((!o->columns.empty() && !ParseColumns(o->columns, &o->format, err)) ||
      (!o->keep.empty() && !KeepsClasses(o->keep) && !ParseKeep(o->keep, &o->format, err)) ||
      !ParseLasFilter(o, err))
    return false;
  if (o->bounded && !ParseExtent(o->extent, &o->bounds, err)) return false;
  if (!CheckSurface(*o, err)) return false;
  return CheckPixelSizeIsTheCells(*o, err) && CheckGis(*o, status, err) && CheckResultNames(*o, err) &&
         CheckResultFolder(*o, err);
}

}  // namespace qrs
