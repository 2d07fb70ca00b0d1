/*
 * Builds the descriptor and the EHdr header as strings; writing them is left to the caller. Both
 * place the grid either from its lattice or from the extent of the records, but the descriptor
 * gives the outer edges and the header the centre of the upper-left cell.
 */
#include "outputs/legacy_texts.h"

#include <cstdint>

#include "base/extended_arithmetic.h"
#include "base/text_format.h"
#include "base/units.h"
#include "engine/float_cells.h"
#include "engine/geometry.h"
#include "outputs/declared_nodata.h"

namespace qrs {

namespace {

// For Float32 cells too, the range in the unit asked, as whole values.
std::string Scaled(double z, const GridRule& rule) {
  int64_t v = 0;
  if (rule.float_cells)
    ScaleAltitude(z, UnitCoef(rule.float_unit), rule.float_rounding, &v);
  else
    ScaleAltitude(z, rule.coef, rule.rounding, &v);  // the range was checked after the unit menu
  return FormatD(v);
}

// The outer edges of the grid: the dialogue's from the extent, evaluated
// with a 64-bit significand; a lattice grid's from its lattice.
struct Edges {
  double west, south, east, north;
};

// The extent is widened by half a cell on each side, while a lattice knows its own edges and needs
// nothing added.
Edges EdgesOf(const Binning& binning, const Extent& e) {
  if (binning.lattice) {
    const LatticeGrid& g = binning.grid;
    return {g.West(), g.South(), g.East(), g.North()};
  }
  return {SubToDouble(e.Xmin, kHalfCell), SubToDouble(e.Ymin, kHalfCell), AddToDouble(e.Xmax, kHalfCell),
          AddToDouble(e.Ymax, kHalfCell)};
}

}  // namespace

std::string DescriptorText(const ConvertedGrid& made, const DescriptorAnswers& a, const int32_t* counts) {
  const Extent& e = made.extent;
  Edges edges = EdgesOf(made.rule.binning, e);
  std::string t;
  // The numbers at the top carry no labels, so a reader can tell them only by their order: lines,
  // columns, the fixed 4, lowest, highest, then the pixel size if there is one.
  t += FormatD(made.grid.nb_lig) + "\n" + FormatD(made.grid.nb_col) + "\n" + "4\n";
  // `counts` must point to two values, lowest first. They are written as they are, with no unit
  // applied, unlike altitudes, where 12.5 m at 100 a metre becomes 1250.
  t += counts != nullptr ? FormatD(counts[0]) + "\n" + FormatD(counts[1]) + "\n"
                         : Scaled(e.Zmin, made.rule) + "\n" + Scaled(e.Zmax, made.rule) + "\n";
  // A pixel_kind other than 0 or 1 leaves the line out altogether, and `coverage` below works the
  // same way.
  if (a.pixel_kind == 0) t += FormatD(a.pixel_size) + "\n";
  if (a.pixel_kind == 1) t += FormatLf(a.decimal_pixel_size) + "\n";
  if (a.coverage == 0) t += "\n\n\tThe file covers the entire area under study ";
  if (a.coverage == 1) {
    t += "\n\n\tThe file does not cover the entire area under study ";
    t += "\n\t\tAltitude attributed to the neutral background : " + FormatLf(a.background_m) + " meters";
  }
  t += "\n\n\tUTM Coordinates :";
  t += "\n\t\tX min : " + FormatLf(edges.west) + " Y min : " + FormatLf(edges.south) + " ";
  t += "\n\t\tX max : " + FormatLf(edges.east) + " Y max : " + FormatLf(edges.north) + " ";
  t += "\n\n\t\t\t\t\t\t\t\tQUILLMARK_RASTERSMITH_CONSOLE";
  return t;
}

std::string HeaderText(const ConvertedGrid& made, const DescriptorAnswers& answers, const OutputRequest& request) {
  std::string t = "BYTEORDER I\nLAYOUT BIL\n";
  t += "NROWS " + FormatD(made.grid.nb_lig) + "\nNCOLS " + FormatD(made.grid.nb_col) + "\n";
  // Cells take 32 bits in either case, so PIXELTYPE alone tells a reader whether to take them as
  // floats or as integers.
  t += std::string("NBANDS 1\nNBITS 32\nPIXELTYPE ") + (made.rule.float_cells ? "FLOAT" : "SIGNEDINT") + "\n";
  // The centre of the upper-left cell.
  if (made.rule.binning.lattice) {
    const LatticeGrid& g = made.rule.binning.grid;
    std::string size = FormatShortest(g.lattice.size);
    t += "ULXMAP " + FormatLf(g.CentreX()) + "\n";
    t += "ULYMAP " + FormatLf(g.CentreY()) + "\n";
    t += "XDIM " + size + "\nYDIM " + size + "\n";
  } else {
    // The corner is an outer one, so half a cell is added going east and taken off going south to
    // reach the centre.
    Corner corner = UpperLeftCorner(made.extent.Xmin, made.extent.Ymax);
    t += "ULXMAP " + FormatLf(AddToDouble(corner.x_min, kHalfCell)) + "\n";
    t += "ULYMAP " + FormatLf(SubToDouble(corner.y_max, kHalfCell)) + "\n";
    t += "XDIM 5\nYDIM 5\n";
  }
  int32_t nodata = 0;
  // With no value declared the NODATA line is left out, and the 0 above is never written. For
  // Float32 cells the integer is first turned into the nearest float in the cells' unit, so that
  // the text matches what the empty cells hold.
  if (DeclaredNodata(request, answers, &nodata))
    t += "NODATA " +
         (made.rule.float_cells
              ? FormatShortest(NearestFloat(nodata, MillimetresAUnit(made.rule.float_unit)))
              : FormatD(nodata)) +
         "\n";
  return t;
}

}  // namespace qrs
