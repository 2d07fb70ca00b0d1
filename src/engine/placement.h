// The second pass over the point file: every record's scaled altitude
// stored in the cell of the grid whose bounds enclose it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/extended_arithmetic.h"
#include "base/progress.h"
#include "base/text_source.h"
#include "base/worker_pool.h"
#include "engine/binning.h"
#include "engine/cell_search.h"
#include "engine/extent_survey.h"
#include "engine/geometry.h"
#include "engine/grid.h"
#include "engine/surface_rule.h"
#include "points/point_source.h"
#include "points/record_format.h"

namespace qrs {

struct PlaceResult {
  int64_t records = 0;     // records read
  int64_t not_placed = 0;  // records that fall in no cell
  int64_t beyond = 0;      // of those, the ones past the grid's outer bounds (the rest lie on a cell's edge)
};

// Which cell a record goes to and what the cell then holds.
struct PlaceRule {
  double coef = 1.0;  // a whole number 1 to 2047: altitudes are scaled by it, as ScaleAltitude does
  Rounding rounding = Rounding::kTruncate;  // and made whole by this rule
  // Null: the dialogue's cells, strictly between the grid's bounds. Else
  // the half-open cells of this grid on its lattice.
  const LatticeGrid* lattice = nullptr;
  Stat stat = Stat::kLast;
  int percent = 0;  // with kPercentile, its NN
  // With any statistic but kLast, what a cell that receives no record holds
  // afterwards; with kLast such a cell keeps what the grid held.
  int32_t empty = 0;
  RecordFormat format;  // how the text of a TextSource is written, as for the first pass
  LinesFinal* lines_final = nullptr;  // may be null
  // The survey's kept numbers (its `numbers`) are given back to the system
  // as the pass places them, for a caller that reads none of them after it.
  bool let_go_numbers = false;
  // Float32 cells (CellWriter::SetFloatCells): the values are whole
  // millimetres, the cells made floats in units of this many; 0: Int32.
  int64_t float_mm = 0;
  // Not null: every record placed in a cell is also added here, for a
  // surface through them (surface_cells.h).
  std::vector<SurfacePoint>* gather = nullptr;
};

// Reads `source` again, in the segments `survey` recorded, and puts each
// record's scaled altitude in its cell of `grid` by `rule`. Every altitude
// of the surveyed extent must fit in 32 bits at rule.coef; with kCount and
// kMean the grid must start at 0. A file that no longer gives the surveyed
// records within the surveyed extent fails with a message saying it changed.
bool PlaceRecords(const PointSource& source, SurveyResult& survey, const PlaceRule& rule, Grid& grid,
                  WorkerPool& pool, Progress* progress, PlaceResult* result, std::string* err);
// The same of the text of `f` (named `name` in messages), written as
// rule.format says (TextPoints).
bool PlaceRecords(const TextSource& f, const std::string& name, SurveyResult& survey, const PlaceRule& rule,
                  Grid& grid, WorkerPool& pool, Progress* progress, PlaceResult* result, std::string* err);

}  // namespace qrs
