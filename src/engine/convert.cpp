#include "engine/convert.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "base/extended_arithmetic.h"
#include "base/text_format.h"
#include "base/units.h"
#include "engine/cell_writer.h"
#include "engine/float_cells.h"
#include "engine/surface_cells.h"
#include "points/gzip_text.h"

namespace qrs {

namespace {

// SizeGrid where the grid's outer edges are given: its size is theirs,
// whatever the records' extent (a record beyond them is placed nowhere).
bool SizeBoundedGrid(Binning& b, Grid& grid, std::string* err) {
  const GridBounds& g = b.bounds;
  const bool aligned = b.align || b.align_edges;
  Lattice lattice{b.cell_size, aligned ? 0.0 : g.west, aligned ? 0.0 : g.north, b.align ? 0.5 : 0.0};
  bool near = true;
  for (double x : {g.west, g.east}) near = near && lattice.Holds(x, lattice.origin_x);
  for (double y : {g.south, g.north}) near = near && lattice.Holds(y, lattice.origin_y);
  if (!near) {
    *err = "--extent " + FormatLf(g.west) + "," + FormatLf(g.south) + "," + FormatLf(g.east) + "," +
           FormatLf(g.north) + ": too large for any grid of " + FormatShortest(b.cell_size) + " m cells";
    return false;
  }
  b.grid = GridWithin(lattice, g);
  grid.nb_lig = b.grid.lines;
  grid.nb_col = b.grid.cols;
  return true;
}

}  // namespace

bool SizeGrid(GridRule& rule, const Extent& e, Grid& grid, const std::string& name, std::string* err) {
  Binning& b = rule.binning;
  if (b.lattice && b.bounded) return SizeBoundedGrid(b, grid, err);
  if (b.lattice) {
    const bool aligned = b.align || b.align_edges;
    Lattice lattice{b.cell_size, aligned ? 0.0 : e.Xmin, aligned ? 0.0 : e.Ymax, b.align_edges ? 0.0 : 0.5};
    bool near = true;
    for (double x : {e.Xmin, e.Xmax}) near = near && lattice.Holds(x, lattice.origin_x);
    for (double y : {e.Ymin, e.Ymax}) near = near && lattice.Holds(y, lattice.origin_y);
    if (near) {
      b.grid = GridOver(lattice, e.Xmin, e.Xmax, e.Ymin, e.Ymax);
      grid.nb_lig = b.grid.lines;
      grid.nb_col = b.grid.cols;
      return true;
    }
  } else if (GridCount(e.Ymin, e.Ymax, &grid.nb_lig) && GridCount(e.Xmin, e.Xmax, &grid.nb_col)) {
    return true;
  }
  *err = name + ": the extent of the records (X " + FormatLf(e.Xmin) + " to " + FormatLf(e.Xmax) + ", Y " +
         FormatLf(e.Ymin) + " to " + FormatLf(e.Ymax) + ") is too large for any grid";
  return false;
}

int64_t DefaultKeepBytes() {
  constexpr uint64_t kMost = uint64_t{2} << 30;
  uint64_t available = AvailableMemoryBytes();
  return static_cast<int64_t>(std::min(available / 4, kMost));
}

bool SurveyPoints(const GridRule& rule, const PointInput& in, WorkerPool& pool, Progress* progress,
                  SurveyResult* survey, std::string* err) {
  SurveyOptions options;
  options.format = rule.binning.format;
  options.keep_bytes = in.keep_bytes >= 0 ? in.keep_bytes : DefaultKeepBytes();
  return in.points != nullptr ? SurveyExtent(*in.points, options, pool, progress, survey, err)
                              : SurveyExtent(*in.text, in.name, options, pool, progress, survey, err);
}

bool CheckAltitudeRange(const GridRule& rule, const Extent& extent, const std::string& name, std::string* err) {
  int64_t scaled[2] = {0, 0};
  int k = 0;
  for (double z : {extent.Zmin, extent.Zmax}) {
    if (!ScaleAltitude(z, rule.coef, rule.rounding, &scaled[k]) || !FitsInt32(scaled[k])) {
      *err = name + ": the altitude " + FormatLf(z) + " m does not fit in a 32-bit raster value in " +
             UnitName(rule.unit);
      return false;
    }
    ++k;
  }
  if (!CellWriter::Fits(rule.binning.stat, scaled[0], scaled[1])) {
    *err = name + ": the altitudes " + FormatLf(extent.Zmin) + " to " + FormatLf(extent.Zmax) +
           " m may differ by more than a 32-bit raster value holds in " + UnitName(rule.unit) + " (--stat " +
           StatName(rule.binning.stat) + ")";
    return false;
  }
  return true;
}

void PrepareGrid(const GridRule& rule, Grid& grid, const SurveyResult& survey, WorkerPool& pool) {
  // The grid comes zero-filled: only a background other than 0 is written.
  // Any statistic but the last record's fills the empty cells at the end.
  // Either way every thread takes its part of the grid's pages now, so that
  // the threads of the pass do not all fault the same region at once; not
  // when the grid is left as it came and there is one thread, or the
  // records are too few to reach most of it (its cells that no record
  // reaches need no memory of their own).
  const Binning& b = rule.binning;
  const int32_t first = b.stat == Stat::kLast ? rule.empty : 0;
  const bool dense = 2 * survey.records >= grid.nb_lig * grid.nb_col;
  if (first != 0 || (pool.size() > 1 && (b.stat != Stat::kLast || dense))) {
    const size_t parts = static_cast<size_t>(pool.size());
    pool.Run(parts, [&](size_t t) { PrepareCells(grid, first, t, parts); });
  }
}

bool LayOutCells(const GridRule& rule, const Extent& extent, Grid& grid, const std::string& name, Corner* corner,
                 std::string* err) {
  if (rule.binning.lattice) {
    *corner = {rule.binning.grid.West(), rule.binning.grid.North()};
    return true;
  }
  *corner = UpperLeftCorner(extent.Xmin, extent.Ymax);
  return LayOutBounds(grid, *corner, name, err);
}

PlaceRule PlacementRule(const GridRule& rule, LinesFinal* lines_final) {
  const Binning& b = rule.binning;
  PlaceRule place;
  place.coef = rule.coef;
  place.rounding = rule.rounding;
  place.lattice = b.lattice ? &b.grid : nullptr;
  place.stat = b.stat;
  place.percent = b.percent;
  place.empty = rule.empty;
  place.format = b.format;
  place.let_go_numbers = true;
  if (rule.float_cells) place.float_mm = MillimetresAUnit(rule.float_unit);
  place.lines_final = lines_final;
  return place;
}

bool PlacePoints(Grid& grid, const PointInput& in, SurveyResult& survey, const PlaceRule& rule, WorkerPool& pool,
                 Progress* progress, PlaceResult* placed, std::string* err) {
  return in.points != nullptr ? PlaceRecords(*in.points, survey, rule, grid, pool, progress, placed, err)
                              : PlaceRecords(*in.text, in.name, survey, rule, grid, pool, progress, placed, err);
}

bool CheckUnchanged(const PointInput& in, const FileStamp& before, std::string* err) {
  if (in.file == nullptr) return true;
  // A change after the data (past a Ctrl-Z), or one that gave the same bytes
  // back by the time they were read again, still makes another file.
  FileStamp after;
  std::string why;
  if (!in.file->Stamp(&after, &why) || !(after == before)) {
    *err = in.name + ": the input file changed during the conversion (" +
           (why.empty() ? "its size or modification time is not what it was" : why) + ")";
    return false;
  }
  return true;
}

namespace {

// After the second pass: the grid's gaps filled, when asked, and the
// results written, by `sink`.
bool GiveResults(ResultSink& sink, const ConvertedGrid& made, SurveyResult& survey, WorkerPool& pool,
                 std::string* err) {
  if (!sink.FillGaps(made, err)) return false;
  // Each segment's kept numbers went back to the system as the pass placed
  // them. The grid's cells go back too, by a thread of the pool while the
  // results are written and put on the disk (with one thread, by this one in
  // Wait), once nothing reads them any more.
  std::vector<KeptNumbers>().swap(survey.numbers);
  Grid& grid = made.grid;
  const std::function<void(size_t)> let_go = [&](size_t) { ReleaseCells(&grid); };  // held by the pool until Wait
  if (sink.CellsDone(grid)) pool.Start(1, let_go);
  bool written = false;
  try {
    written = sink.Write(made, err);
  } catch (...) {
    pool.Wait();
    throw;
  }
  pool.Wait();
  return written;
}

}  // namespace

bool Convert(GridRule& rule, Grid& grid, const PointInput& in, int threads, FrontEnd& fe, ResultSink& sink,
             std::string* err) {
  const std::string& name = in.name;
  std::string why;
  FileStamp before;
  if (in.file != nullptr && !in.file->Stamp(&before, &why)) {
    *err = name + ": cannot read the file: " + why;
    return false;
  }
  WorkerPool pool(threads);
  SurveyResult survey;
  const Extent& extent = survey.extent;
  fe.SurveyStarts();
  if (!SurveyPoints(rule, in, pool, fe.PassProgress(), &survey, err) || !SizeGrid(rule, extent, grid, name, err))
    return false;
  if (rule.binning.format.delimited) fe.LinesRead(survey.lines);
  fe.Surveyed(extent, grid);

  if (!fe.AskUnit(rule, err)) return false;
  rule.coef = UnitCoef(rule.unit);
  if (!CheckAltitudeRange(rule, extent, name, err)) return false;
  if (!AllocateGrid(grid.nb_lig, grid.nb_col, name, &grid, err)) return false;
  if (!fe.AskPixelSize(err) || !fe.AskCoverage(extent, rule, err)) return false;
  // The sink may start writing lines now, so that it can make the file
  // ready for them while the grid is made ready.
  LinesFinal* lines_final = sink.LinesFinalTo(grid);
  PrepareGrid(rule, grid, survey, pool);
  Corner corner;
  bool laid_out = LayOutCells(rule, extent, grid, name, &corner, err);
  PlaceResult placed;
  bool filled = false;
  if (laid_out) {
    fe.CornerLaidOut(corner);
    fe.SecondPassStarts(survey.records);
    // A surface's cells are made once the pass has gathered every record:
    // none of its lines is final before.
    const bool surface = rule.surface.method != SurfaceMethod::kBin;
    PlaceRule place = PlacementRule(rule, surface ? nullptr : lines_final);
    std::vector<SurfacePoint> gathered;
    if (surface) {
      gathered.reserve(static_cast<size_t>(survey.records));
      place.gather = &gathered;
    }
    filled = PlacePoints(grid, in, survey, place, pool, fe.PassProgress(), &placed, err);
    if (filled && surface) filled = MakeSurface(rule, extent, grid, &gathered, pool, name, err);
  }
  std::string write_err;
  if (!sink.PassEnded(filled, &write_err) && filled) {
    *err = write_err;
    return false;
  }
  if (!filled || !CheckUnchanged(in, before, err)) return false;
  if (placed.not_placed != 0) fe.NotPlaced(placed.not_placed, placed.beyond);
  return GiveResults(sink, {rule, extent, grid}, survey, pool, err);
}

bool ConvertFile(GridRule& rule, Grid& grid, PointInput in, bool gzip, int threads, FrontEnd& fe, ResultSink& sink,
                 std::string* err) {
  GzipText inflated(*in.file);
  in.text = gzip ? static_cast<const TextSource*>(&inflated) : in.file;
  return Convert(rule, grid, in, threads, fe, sink, err);
}

}  // namespace qrs
