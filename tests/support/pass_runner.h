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

#include "base/extended_arithmetic.h"
#include "base/worker_pool.h"
#include "engine/binning.h"
#include "engine/convert.h"
#include "engine/extent_survey.h"
#include "engine/geometry.h"
#include "engine/grid.h"
#include "engine/placement.h"
#include "front_ends/console_report.h"
#include "platform/platform.h"
#include "points/gzip_text.h"
#include "points/memory_text.h"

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
  int percent = 0;  // with Stat::kPercentile
  RecordFormat format;
  int64_t keep_bytes = 0;  // numbers kept between the passes; 0 reads twice
  bool watch_final_lines = false;  // record the lines the second pass says are final, as it says so
  // The threads the passes run on, kept from one run to the next; when
  // null, a pool of `threads` is made for the run.
  WorkerPool* pool = nullptr;
};

// Both passes over `in` (in.name in messages).
inline PassRun RunPassesOn(const PointInput& in, const PassOptions& o) {
  PassRun r;
  r.opened = true;
  const std::string& logical = in.name;
  PointInput input = in;
  input.keep_bytes = o.keep_bytes;
  GridRule rule;
  Binning& binning = rule.binning;
  binning.lattice = o.lattice.has_value();
  if (o.lattice) {
    binning.cell_size = o.lattice->size;
    binning.align = o.lattice->origin_x == 0.0 && o.lattice->origin_y == 0.0;
  }
  binning.stat = o.stat;
  binning.percent = o.percent;
  binning.format = o.format;
  rule.coef = o.coef;
  rule.empty = o.fill;
  Grid grid;
  std::ostringstream out;
  ConsoleReport report(out);
  std::optional<WorkerPool> own_pool;
  WorkerPool& pool = o.pool != nullptr ? *o.pool : own_pool.emplace(o.threads);
  FileStamp before;
  if (in.file != nullptr && !in.file->Stamp(&before, &r.err)) return r;
  r.surveyed = SurveyPoints(rule, input, pool, &report, &r.survey, &r.err);
  r.console = out.str();
  const Extent& extent = r.survey.extent;
  std::string no_grid;  // a grid too large is no failure of the passes
  if (!r.surveyed || !SizeGrid(rule, extent, grid, logical, &no_grid)) return r;
  r.lines = grid.nb_lig;
  r.cols = grid.nb_col;
  if (r.lines > o.max_cells || r.cols > o.max_cells || r.lines * r.cols > o.max_cells ||
      !CheckAltitudeRange(rule, extent, logical, &no_grid))
    return r;
  if (!AllocateGrid(r.lines, r.cols, logical, &grid, &r.err)) return r;
  PrepareGrid(rule, grid, r.survey, pool);
  Corner corner;
  if (!LayOutCells(rule, extent, grid, logical, &corner, &r.err)) return r;
  report.CornerLaidOut(corner);
  report.SecondPassStarts(r.survey.records);
  if (o.between) o.between();
  r.grid = true;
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
  const PlaceRule place = PlacementRule(rule, o.watch_final_lines ? &watcher : nullptr);
  r.placed = PlacePoints(grid, input, r.survey, place, pool, &report, &r.place, &r.err) &&
             CheckUnchanged(input, before, &r.err);
  for (const KeptNumbers& n : r.survey.numbers) r.numbers_left += n.held_bytes();
  if (r.placed && r.place.not_placed != 0) report.NotPlaced(r.place.not_placed);
  r.console = out.str();
  if (!o.lattice) {
    r.di.assign(grid.di_max, grid.di_max + r.lines + 1);
    r.dj.assign(grid.dj_min, grid.dj_min + r.cols + 1);
  }
  r.lattice_grid = binning.grid;
  for (int64_t i = 0; i < r.lines; ++i) r.cells.insert(r.cells.end(), grid.itab[i], grid.itab[i] + r.cols);
  return r;
}

// Both passes over the point file named `logical` (c:\images\...), as
// a conversion reads it.
inline PassRun RunPasses(const std::string& logical, const PassOptions& o) {
  InputFile f;
  std::string err;
  if (!f.Open(NativePath(logical), &err)) {
    PassRun r;
    r.err = err;
    return r;
  }
  GzipText inflated(f);
  PointInput in;
  in.text = o.gzip ? static_cast<const TextSource*>(&inflated) : &f;
  in.file = &f;
  in.name = logical;
  return RunPassesOn(in, o);
}

// Both passes over the records of `points` (named points.name() in
// messages), read through that source instead of as text.
inline PassRun RunPassesOnPoints(const PointSource& points, const PassOptions& o) {
  PointInput in;
  in.name = points.name();
  in.points = &points;
  return RunPassesOn(in, o);
}

// Both passes over `text` in memory, read as a mapped file (`mapped`) or
// by ReadAt, named `name` in messages.
inline PassRun RunPassesOnText(const std::string& text, const std::string& name, bool mapped,
                               const PassOptions& o) {
  MemoryText memory(text, mapped);
  PointInput in;
  in.text = &memory;
  in.name = name;
  return RunPassesOn(in, o);
}

}  // namespace qrs::test_support
