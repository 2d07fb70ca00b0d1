// Both passes over a point file, called directly as a conversion calls
// them, with what each gave: for the unit tests and the fuzz targets.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/binning.h"
#include "engine/first_pass.h"
#include "engine/geometry.h"
#include "points/gzip_text.h"
#include "engine/grid.h"
#include "base/numeric.h"
#include "platform/platform.h"
#include "front_ends/report.h"
#include "engine/second_pass.h"
#include "base/worker_pool.h"

namespace qrs::test_support {

struct PassRun {
  bool opened = false;
  bool surveyed = false;  // the first pass succeeded
  bool placed = false;    // the grid was built and the second pass succeeded
  std::string err;
  std::string console;  // the progress, corner and record lines a dialogue shows
  SurveyResult survey;
  size_t numbers_left = 0;  // bytes of kept numbers still held after the second pass, which lets each go once placed
  bool grid = false;  // the grid was built and the second pass run
  int64_t lines = 0, cols = 0;
  std::vector<double> di, dj;  // the bounds
  std::vector<int32_t> cells;  // line after line
  PlaceResult place;
  LatticeGrid lattice_grid;  // with a lattice
  // With watch_final_lines: the lines said final, their cells at that time
  // (line after line), and how many times it was said.
  int64_t final_lines = 0;
  std::vector<int32_t> final_cells;
  int final_reports = 0;
};

struct PassOptions {
  int threads = 1;
  double coef = 100.0;
  int32_t fill = 0;                                          // every cell before the second pass
  int64_t max_cells = std::numeric_limits<int64_t>::max();  // larger grids are not built
  std::function<void()> between;                             // runs between the passes
  bool gzip = false;                                         // the file is read through zlib
  // With a lattice: the half-open cells of its grid over the extent, and
  // the statistic; empty cells then take `fill` at the end.
  std::optional<Lattice> lattice;
  Stat stat = Stat::kLast;
  RecordFormat format;
  int64_t keep_bytes = 0;  // numbers kept between the passes; 0 reads twice
  bool watch_final_lines = false;  // record the lines the second pass says are final, as it says so
};

inline PassRun RunPasses(const std::string& logical, const PassOptions& o) {
  PassRun r;
  InputFile f;
  if (!f.Open(NativePath(logical), &r.err)) return r;
  r.opened = true;
  GzipText inflated(f);
  const TextSource& text = o.gzip ? static_cast<const TextSource&>(inflated) : f;
  std::ostringstream out;
  ConsoleReport report(out);
  WorkerPool pool(o.threads);
  SurveyOptions survey_options;
  survey_options.format = o.format;
  survey_options.keep_bytes = o.keep_bytes;
  r.surveyed = SurveyExtent(text, logical, survey_options, pool, &report, &r.survey, &r.err);
  r.console = out.str();
  if (!r.surveyed) return r;
  const Extent& e = r.survey.extent;
  int64_t zmin = 0, zmax = 0;
  LatticeGrid lattice_grid;
  if (o.lattice) {
    lattice_grid = GridOver(*o.lattice, e.Xmin, e.Xmax, e.Ymin, e.Ymax);
    r.lines = lattice_grid.lines;
    r.cols = lattice_grid.cols;
  }
  if ((!o.lattice && (!GridCount(e.Ymin, e.Ymax, &r.lines) || !GridCount(e.Xmin, e.Xmax, &r.cols))) ||
      r.lines > o.max_cells ||
      r.cols > o.max_cells || r.lines * r.cols > o.max_cells || !ScaleAltitude(e.Zmin, o.coef, &zmin) ||
      !ScaleAltitude(e.Zmax, o.coef, &zmax) || !FitsInt32(zmin) || !FitsInt32(zmax))
    return r;
  Grid grid;
  if (!AllocateGrid(r.lines, r.cols, logical, &grid, &r.err)) return r;
  if (o.stat == Stat::kLast) PrepareCells(grid, o.fill, 0, 1);
  Corner corner = UpperLeftCorner(e.Xmin, e.Ymax);
  if (o.lattice) corner = {lattice_grid.West(), lattice_grid.North()};
  if (!o.lattice && !LayOutBounds(grid, corner, logical, &r.err)) return r;
  report.CornerLaidOut(corner);
  report.SecondPassStarts(r.survey.records);
  if (o.between) o.between();
  r.grid = true;
  PlaceRule rule;
  rule.coef = o.coef;
  rule.lattice = o.lattice ? &lattice_grid : nullptr;
  rule.stat = o.stat;
  rule.empty = o.fill;
  rule.format = o.format;
  rule.let_go_numbers = true;  // as a conversion does
  // The cells of each line when the pass says it is final.
  struct Watcher : LinesFinal {
    Watcher(const Grid& g, PassRun* run) : grid(g), r(run) {}
    void Reached(int64_t lines) override {
      ++r->final_reports;
      for (int64_t i = r->final_lines; i < lines; ++i)
        r->final_cells.insert(r->final_cells.end(), grid.itab[i], grid.itab[i] + grid.nb_col);
      r->final_lines = lines;
    }
    const Grid& grid;
    PassRun* r;
  } watcher(grid, &r);
  if (o.watch_final_lines) rule.lines_final = &watcher;
  r.placed = PlaceRecords(text, logical, r.survey, rule, grid, pool, &report, &r.place, &r.err);
  for (const KeptNumbers& n : r.survey.numbers) r.numbers_left += n.held_bytes();
  if (r.placed && r.place.not_placed != 0) report.NotPlaced(r.place.not_placed);
  r.console = out.str();
  if (!o.lattice) {
    r.di.assign(grid.di_max, grid.di_max + r.lines + 1);
    r.dj.assign(grid.dj_min, grid.dj_min + r.cols + 1);
  }
  r.lattice_grid = lattice_grid;
  for (int64_t i = 0; i < r.lines; ++i) r.cells.insert(r.cells.end(), grid.itab[i], grid.itab[i] + r.cols);
  return r;
}

}  // namespace qrs::test_support
