/*
 * Turns a grid of altitudes into heights, in place, by taking a ground raster's cells from it.
 * Difference first compares the raster's description with the grid's and words the first mismatch.
 * SubtractGround then goes over the cells twice, once to check and once to write, so that a
 * refusal leaves the grid untouched.
 */
#include "outputs/ground_subtraction.h"

#include "base/extended_arithmetic.h"
#include "base/text_format.h"

namespace qrs {

namespace {

// The unit of a scale to metres as the program writes it, or the scale.
std::string UnitOfScale(double scale) {
  const struct {
    double scale;
    const char* unit;
  } units[] = {{1.0, "m"}, {0.1, "dm"}, {0.01, "cm"}, {0.001, "mm"}};
  // Exact comparison is enough for a scale made as 1.0 / per_metre: with 100 a metre, the division
  // rounds to the same double as the literal 0.01, which gives "cm".
  for (const auto& u : units)
    if (scale == u.scale) return u.unit;
  return "units of " + FormatShortest(scale) + " m";
}

std::string Where(double x, double y, double cell) {
  return "upper-left corner " + FormatShortest(x) + ", " + FormatShortest(y) + " and cells of " +
         FormatShortest(cell) + " m";
}

// Why `ground` is not of the grid's kind; empty when it is.
std::string Difference(const GisRaster& ground, const GisCells& cells, const GisGeometry& g, double per_metre,
                       const std::string& srs) {
  if (ground.bands < 1) return "it has no band";
  if (ground.type != "Int32") return "its cells are " + ground.type + ", not the 32-bit integers this program writes";
  if (ground.columns != cells.columns || ground.lines != cells.lines)
    return FormatD(ground.columns) + " x " + FormatD(ground.lines) + " cells, the grid " + FormatD(cells.columns) +
           " x " + FormatD(cells.lines) + " (columns x lines)";
  const double* t = ground.transform;
  // The transform is in GDAL's order: corner in t[0] and t[3], cell width in t[1], height in t[5]
  // (negative when north is up), rotation in t[2] and t[4]. Equality is exact, so a shift of a
  // fraction of a cell is refused too.
  if (t[0] != g.x_min || t[3] != g.y_max || t[1] != g.cell || t[5] != -g.cell || t[2] != 0.0 || t[4] != 0.0)
    return t[2] != 0.0 || t[4] != 0.0 || t[1] != -t[5] ? "its cells are not square and north up"
                                                       : Where(t[0], t[3], t[1]) + ", the grid's " +
                                                             Where(g.x_min, g.y_max, g.cell);
  if (ground.unit_type != "m")
    return "its values are not altitudes in metres (unit type \"" + Shown(ground.unit_type) + "\")";
  if (ground.scale != 1.0 / per_metre)
    return "its values are in " + UnitOfScale(ground.scale) + ", the grid's in " + UnitOfScale(1.0 / per_metre);
  if (!ground.same_srs) {
    const std::string its = ground.has_srs ? "its CRS is " + Shown(ground.srs_name) : "it has no CRS";
    return its + (srs.empty() ? ", the grid none" : ", the grid's " + Shown(srs));
  }
  return "";
}

}  // namespace

bool SubtractGround(const GisRaster& ground, const std::string& name, const GisCells& cells, const GisGeometry& g,
                    double per_metre, int32_t nodata, const std::string& srs, std::string* err) {
  const std::string why = Difference(ground, cells, g, per_metre, srs);
  if (!why.empty()) {
    *err = "--subtract " + Shown(name) + ": not a raster of this grid: " + why;
    return false;
  }
  const int32_t* low = ground.cells.data();
  // Compared as doubles, so a ground NODATA that is no whole number, or is NaN, matches no cell.
  const auto empty = [&](int32_t v) { return ground.has_nodata && static_cast<double>(v) == ground.nodata; };
  // Every height checked before any cell changes.
  for (int64_t i = 0; i < cells.lines; ++i)
    for (int64_t j = 0; j < cells.columns; ++j) {
      const int32_t top = cells.rows[i][j], base = low[i * cells.columns + j];
      if (top == nodata || empty(base)) continue;
      // Taken in 64 bits, where it cannot overflow: 2147483647 - (-1) gives 2147483648, which the
      // next line refuses. A height equal to `nodata` is refused as well, since it would read as
      // an empty cell.
      const int64_t h = int64_t{top} - base;
      if (!FitsInt32(h) || h == nodata) {
        *err = "--subtract " + Shown(name) + ": line " + FormatD(i + 1) + ", column " + FormatD(j + 1) +
               ": the height " + FormatD(top) + " - " + FormatD(base) + " = " + FormatD(h) +
               (FitsInt32(h) ? " is the NODATA value" : " does not fit in a 32-bit raster value");
        return false;
      }
    }
  for (int64_t i = 0; i < cells.lines; ++i)
    for (int64_t j = 0; j < cells.columns; ++j) {
      int32_t& top = cells.rows[i][j];
      const int32_t base = low[i * cells.columns + j];
      // The 32-bit subtraction cannot overflow, the first pass having checked this same pair. A
      // cell already empty stays so whatever the ground holds.
      if (top != nodata) top = empty(base) ? nodata : static_cast<int32_t>(top - base);
    }
  return true;
}

}  // namespace qrs
