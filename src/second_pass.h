// The second pass over the point file: every record's scaled altitude
// stored in the cell of the grid whose bounds enclose it.
#pragma once

#include <cstdint>
#include <string>

#include "binning.h"
#include "first_pass.h"
#include "geometry.h"
#include "grid.h"
#include "progress.h"
#include "record_format.h"
#include "text_source.h"
#include "worker_pool.h"

namespace qrs {

struct PlaceResult {
  int64_t records = 0;     // records read
  int64_t not_placed = 0;  // records that fall in no cell
};

// Where a record goes: the line and column whose bounds strictly enclose
// it, or -1 when there is none.
int32_t FindLine(const double* di_max, int32_t nb_lig, double y);
int32_t FindColumn(const double* dj_min, int32_t nb_col, double x);

// Which cell a record goes to and what the cell then holds.
struct PlaceRule {
  double coef = 1.0;  // altitudes are scaled by it and truncated, as ScaleAltitude does
  // Null: the dialogue's cells, strictly between the grid's bounds. Else
  // the half-open cells of this grid on its lattice.
  const LatticeGrid* lattice = nullptr;
  Stat stat = Stat::kLast;
  // With any statistic but kLast, what a cell that receives no record holds
  // afterwards; with kLast such a cell keeps what the grid held.
  int32_t empty = 0;
  RecordFormat format;  // how the records are written, as for the first pass
  LinesFinal* lines_final = nullptr;  // may be null
};

// Reads `f` again, in the segments `survey` recorded, and puts each
// record's scaled altitude in its cell of `grid` by `rule`. Every altitude
// of the surveyed extent must fit in 32 bits at rule.coef; with kCount and
// kMean the grid must start at 0. A file that no longer gives the surveyed
// records within the surveyed extent fails with a message saying it changed.
bool PlaceRecords(const TextSource& f, const std::string& name, const SurveyResult& survey, const PlaceRule& rule,
                  Grid& grid, WorkerPool& pool, Progress* progress, PlaceResult* result, std::string* err);

}  // namespace qrs
