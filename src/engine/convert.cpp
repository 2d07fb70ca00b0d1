#include "engine/convert.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "base/numeric.h"
#include "base/text_format.h"
#include "base/units.h"
#include "points/gzip_text.h"

namespace qrs {

bool SizeGrid(Conversion& c, const std::string& name, std::string* err) {
  Binning& b = c.binning;
  if (b.lattice) {
    Lattice lattice{b.cell_size, b.align ? 0.0 : c.Xmin, b.align ? 0.0 : c.Ymax};
    bool near = true;
    for (double x : {c.Xmin, c.Xmax}) near = near && lattice.Holds(x, lattice.origin_x);
    for (double y : {c.Ymin, c.Ymax}) near = near && lattice.Holds(y, lattice.origin_y);
    if (near) {
      b.grid = GridOver(lattice, c.Xmin, c.Xmax, c.Ymin, c.Ymax);
      c.nb_lig = b.grid.lines;
      c.nb_col = b.grid.cols;
      return true;
    }
  } else if (GridCount(c.Ymin, c.Ymax, &c.nb_lig) && GridCount(c.Xmin, c.Xmax, &c.nb_col)) {
    return true;
  }
  *err = name + ": the extent of the records (X " + FormatLf(c.Xmin) + " to " + FormatLf(c.Xmax) + ", Y " +
         FormatLf(c.Ymin) + " to " + FormatLf(c.Ymax) + ") is too large for any grid";
  return false;
}

int64_t DefaultKeepBytes() {
  constexpr uint64_t kMost = uint64_t{2} << 30;
  uint64_t available = AvailableMemoryBytes();
  return static_cast<int64_t>(std::min(available / 4, kMost));
}

bool SurveyPoints(Conversion& c, const PointInput& in, WorkerPool& pool, Progress* progress,
                  SurveyResult* survey, std::string* err) {
  SurveyOptions options;
  options.format = c.binning.format;
  options.keep_bytes = c.keep_bytes >= 0 ? c.keep_bytes : DefaultKeepBytes();
  bool surveyed = in.points != nullptr ? SurveyExtent(*in.points, options, pool, progress, survey, err)
                                        : SurveyExtent(*in.text, in.name, options, pool, progress, survey, err);
  c.ico = survey->records;
  if (!surveyed) return false;
  const Extent& e = survey->extent;
  c.Xmin = e.Xmin, c.Xmax = e.Xmax, c.Ymin = e.Ymin, c.Ymax = e.Ymax, c.Zmin = e.Zmin, c.Zmax = e.Zmax;
  return true;
}

bool CheckAltitudeRange(const Conversion& c, const std::string& name, std::string* err) {
  for (double z : {c.Zmin, c.Zmax}) {
    int64_t scaled = 0;
    if (!ScaleAltitude(z, c.coef, &scaled) || !FitsInt32(scaled)) {
      *err = name + ": the altitude " + FormatLf(z) + " m does not fit in a 32-bit raster value in " +
             UnitName(c.escala);
      return false;
    }
  }
  return true;
}

int32_t EmptyCellValue(const Conversion& c) {
  return c.request.has_nodata ? c.request.nodata : c.archivo_completo == 1 ? c.alti_fondo : 0;
}

void PrepareGrid(Conversion& c, const SurveyResult& survey, WorkerPool& pool) {
  // The grid comes zero-filled: only a background other than 0 is written.
  // Any statistic but the last record's fills the empty cells at the end.
  // Either way every thread takes its part of the grid's pages now, so that
  // the threads of the pass do not all fault the same region at once; not
  // when the grid is left as it came and there is one thread, or the
  // records are too few to reach most of it (its cells that no record
  // reaches need no memory of their own).
  const int32_t first = c.binning.stat == Stat::kLast ? EmptyCellValue(c) : 0;
  const bool dense = 2 * survey.records >= c.nb_lig * c.nb_col;
  if (first != 0 || (pool.size() > 1 && (c.binning.stat != Stat::kLast || dense))) {
    const size_t parts = static_cast<size_t>(pool.size());
    pool.Run(parts, [&](size_t t) { PrepareCells(c.grid, first, t, parts); });
  }
}

bool LayOutCells(Conversion& c, const std::string& name, Corner* corner, std::string* err) {
  if (c.binning.lattice) {
    *corner = {c.binning.grid.West(), c.binning.grid.North()};
    return true;
  }
  *corner = UpperLeftCorner(c.Xmin, c.Ymax);
  return LayOutBounds(c.grid, *corner, name, err);
}

PlaceRule PlacementRule(const Conversion& c, LinesFinal* lines_final) {
  PlaceRule rule;
  rule.coef = c.coef;
  rule.lattice = c.binning.lattice ? &c.binning.grid : nullptr;
  rule.stat = c.binning.stat;
  rule.empty = EmptyCellValue(c);
  rule.format = c.binning.format;
  rule.let_go_numbers = true;
  rule.lines_final = lines_final;
  return rule;
}

bool PlacePoints(Conversion& c, const PointInput& in, const FileStamp& before, SurveyResult& survey,
                 const PlaceRule& rule, WorkerPool& pool, Progress* progress, PlaceResult* placed,
                 std::string* err) {
  c.ico = 0;
  bool filled = in.points != nullptr ? PlaceRecords(*in.points, survey, rule, c.grid, pool, progress, placed, err)
                                     : PlaceRecords(*in.text, in.name, survey, rule, c.grid, pool, progress, placed, err);
  c.ico = placed->records;
  if (!filled || in.file == nullptr) return filled;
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

bool Convert(Conversion& c, const PointInput& in, int threads, FrontEnd& fe, ResultSink& sink, std::string* err) {
  const std::string& name = in.name;
  std::string why;
  FileStamp before;
  if (in.file != nullptr && !in.file->Stamp(&before, &why)) {
    *err = name + ": cannot read the file: " + why;
    return false;
  }
  WorkerPool pool(threads);
  SurveyResult survey;
  fe.SurveyStarts();
  if (!SurveyPoints(c, in, pool, fe.PassProgress(), &survey, err) || !SizeGrid(c, name, err)) return false;
  if (c.binning.format.delimited) fe.LinesRead(survey.lines);
  fe.Surveyed(c);

  if (!fe.AskUnit(c, err)) return false;
  c.coef = UnitCoef(c.escala);
  if (!CheckAltitudeRange(c, name, err)) return false;
  if (!AllocateGrid(c.nb_lig, c.nb_col, name, &c.grid, err)) return false;
  if (!fe.AskPixelSize(c, err) || !fe.AskCoverage(c, err)) return false;
  // The sink may start writing lines now, so that it can make the file
  // ready for them while the grid is made ready.
  LinesFinal* lines_final = sink.LinesFinalTo(c);
  PrepareGrid(c, survey, pool);
  Corner corner;
  bool laid_out = LayOutCells(c, name, &corner, err);
  PlaceResult placed;
  bool filled = false;
  if (laid_out) {
    fe.CornerLaidOut(corner);
    fe.SecondPassStarts(c.ico);
    filled = PlacePoints(c, in, before, survey, PlacementRule(c, lines_final), pool, fe.PassProgress(), &placed,
                         err);
  }
  std::string write_err;
  if (!sink.PassEnded(filled, &write_err) && filled) {
    *err = write_err;
    return false;
  }
  if (!filled) return false;
  if (placed.not_placed != 0) fe.NotPlaced(placed.not_placed);
  if (!sink.FillGaps(c, err)) return false;
  // Each segment's kept numbers went back to the system as the pass placed
  // them. The grid's cells go back too, by a thread of the pool while the
  // results are written and put on the disk (with one thread, by this one in
  // Wait), once nothing reads them any more.
  std::vector<KeptNumbers>().swap(survey.numbers);
  const std::function<void(size_t)> let_go = [&](size_t) { ReleaseCells(&c.grid); };  // held by the pool until Wait
  if (sink.CellsDone(c)) pool.Start(1, let_go);
  bool written = false;
  try {
    written = sink.Write(c, err);
  } catch (...) {
    pool.Wait();
    throw;
  }
  pool.Wait();
  return written;
}

bool ConvertFile(Conversion& c, int threads, FrontEnd& fe, ResultSink& sink, std::string* err) {
  GzipText inflated(c.f1);
  PointInput in;
  in.text = c.gzip ? static_cast<const TextSource*>(&inflated) : &c.f1;
  in.file = &c.f1;
  in.name = Shown(c.nomim1);
  return Convert(c, in, threads, fe, sink, err);
}

}  // namespace qrs
