#include "engine/treatment.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include "front_ends/answer_reader.h"
#include "front_ends/dialogue.h"
#include "engine/first_pass.h"
#include "outputs/gis.h"
#include "points/gzip_text.h"
#include "base/numeric.h"
#include "outputs/output.h"
#include "platform/platform.h"
#include "engine/second_pass.h"
#include "base/text_format.h"
#include "base/units.h"
#include "base/worker_pool.h"

namespace qrs {

namespace {

bool CountGrid(Conversion& c, const std::string& name, std::string* err) {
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

// The surveyed altitudes must fit in 32 bits in the chosen unit.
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


}  // namespace

int64_t DefaultKeepBytes() {
  constexpr uint64_t kMost = uint64_t{2} << 30;
  uint64_t available = AvailableMemoryBytes();
  return static_cast<int64_t>(std::min(available / 4, kMost));
}

bool Treatment(Conversion& c, int threads, FrontEnd& fe, std::string* err) {
  const std::string name = Shown(c.nomim1);
  std::string why;
  FileStamp before, after;
  if (!c.f1.Stamp(&before, &why)) {
    *err = name + ": cannot read the file: " + why;
    return false;
  }
  GzipText inflated(c.f1);
  const TextSource& text = c.gzip ? static_cast<const TextSource&>(inflated) : c.f1;
  WorkerPool pool(threads);
  SurveyResult survey;
  fe.SurveyStarts();
  SurveyOptions options;
  options.format = c.binning.format;
  options.keep_bytes = c.keep_bytes >= 0 ? c.keep_bytes : DefaultKeepBytes();
  bool surveyed = SurveyExtent(text, name, options, pool, fe.PassProgress(), &survey, err);
  c.ico = survey.records;
  if (!surveyed) return false;
  const Extent& e = survey.extent;
  c.Xmin = e.Xmin, c.Xmax = e.Xmax, c.Ymin = e.Ymin, c.Ymax = e.Ymax, c.Zmin = e.Zmin, c.Zmax = e.Zmax;
  if (!CountGrid(c, name, err)) return false;
  if (c.binning.format.delimited) fe.LinesRead(survey.lines);
  fe.Surveyed(c);

  if (!fe.AskUnit(c, err)) return false;
  c.coef = UnitCoef(c.escala);
  if (!CheckAltitudeRange(c, name, err)) return false;
  if (!AllocateGrid(c.nb_lig, c.nb_col, name, &c.grid, err)) return false;
  if (!fe.AskPixelSize(c, err) || !fe.AskCoverage(c, err)) return false;
  // The raster's lines are written as they are made final, unless the
  // grid is changed after the pass; the writer starts now, so that it can
  // make the file ready for them while the grid is made ready.
  std::optional<RasterLines> early;
  if (c.request.legacy && c.request.fill_m <= 0) early.emplace(c);
  // The grid comes zero-filled: only a background other than 0 is written.
  // Any statistic but the last record's fills the empty cells at the end.
  // Either way every thread takes its part of the grid's pages now, so that
  // the threads of the pass do not all fault the same region at once; not
  // when the grid is left as it came and there is one thread, or the
  // records are too few to reach most of it (its cells that no record
  // reaches need no memory of their own).
  int32_t empty = c.request.has_nodata ? c.request.nodata : c.archivo_completo == 1 ? c.alti_fondo : 0;
  const int32_t first = c.binning.stat == Stat::kLast ? empty : 0;
  const bool dense = 2 * survey.records >= c.nb_lig * c.nb_col;
  if (first != 0 || (pool.size() > 1 && (c.binning.stat != Stat::kLast || dense))) {
    const size_t parts = static_cast<size_t>(pool.size());
    pool.Run(parts, [&](size_t t) { PrepareCells(c.grid, first, t, parts); });
  }

  Corner corner = UpperLeftCorner(c.Xmin, c.Ymax);
  if (c.binning.lattice) {
    corner = {c.binning.grid.West(), c.binning.grid.North()};
  } else if (!LayOutBounds(c.grid, corner, name, err)) {
    return false;
  }
  fe.CornerLaidOut(corner);
  fe.SecondPassStarts(c.ico);
  c.ico = 0;
  PlaceResult placed;
  PlaceRule rule;
  rule.coef = c.coef;
  rule.lattice = c.binning.lattice ? &c.binning.grid : nullptr;
  rule.stat = c.binning.stat;
  rule.empty = empty;
  rule.format = c.binning.format;
  rule.let_go_numbers = true;
  if (early) rule.lines_final = &*early;
  bool filled = PlaceRecords(text, name, survey, rule, c.grid, pool, fe.PassProgress(), &placed, err);
  c.ico = placed.records;
  std::string write_err;
  // Once the pass is done every line is final, and the writer writes them.
  if (early && filled) early->Reached(c.grid.nb_lig);
  if (early && !early->Stop(&write_err) && filled) {
    *err = write_err;
    return false;
  }
  if (!filled) return false;
  // A change after the data (past a Ctrl-Z), or one that gave the same bytes
  // back by the time they were read again, still makes another file.
  if (!c.f1.Stamp(&after, &why) || !(after == before)) {
    *err = name + ": the input file changed during the conversion (" +
           (why.empty() ? "its size or modification time is not what it was" : why) + ")";
    return false;
  }
  if (placed.not_placed != 0) fe.NotPlaced(placed.not_placed);
  if (c.request.fill_m > 0 && !FillGaps(c, err)) return false;
  // Each segment's kept numbers went back to the system as the pass placed
  // them. The grid's cells go back too, by a thread of the pool while the
  // results are written and put on the disk (with one thread, by this one in
  // Wait), once the raster has every line and no GIS file is made from them.
  std::vector<KeptNumbers>().swap(survey.numbers);
  const bool cells_done = early && c.raster_lines == c.grid.nb_lig && !MakesGisFiles(c.request);
  const std::function<void(size_t)> let_go = [&](size_t) { ReleaseCells(&c.grid); };  // held by the pool until Wait
  if (cells_done) pool.Start(1, let_go);
  bool written = false;
  try {
    written = WriteOutputs(c, err);
  } catch (...) {
    pool.Wait();
    throw;
  }
  pool.Wait();
  return written;
}

bool RunConversion(Conversion& c, int threads, std::istream& in, std::ostream& out, std::string* err) {
  AnswerReader answers(in, &out);
  Dialogue dialogue(answers, out);
  bool ok = dialogue.Opening(c, err) && Treatment(c, threads, dialogue, err);
  out.flush();
  if (!ok) DiscardOutputs(c, err);
  return ok;
}

}  // namespace qrs
