// The second pass over the point file: every record's scaled altitude
// stored in the cell of the grid whose bounds enclose it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/binning.h"
#include "engine/first_pass.h"
#include "engine/geometry.h"
#include "engine/grid.h"
#include "base/progress.h"
#include "points/record_format.h"
#include "points/text_source.h"
#include "base/worker_pool.h"

namespace qrs {

struct PlaceResult {
  int64_t records = 0;     // records read
  int64_t not_placed = 0;  // records that fall in no cell
};

// The searches of the bounds that FindLine and FindColumn fall back on
// when the cell the spacing gives is not the one.
int32_t SearchLine(const double* di_max, int32_t nb_lig, double y);
int32_t SearchColumn(const double* dj_min, int32_t nb_col, double x);

// Where a record goes: the line and column whose bounds strictly enclose
// it, or -1 when there is none.
inline int32_t FindLine(const double* b, int32_t n, double y) {
  // b[0] >= b[1] >= ... >= b[n]; line i lies strictly between b[i] and b[i+1].
  double guess = (b[0] - y) * kInverseCellSize;
  if (guess >= 0.0 && guess < n) {
    auto i = static_cast<int32_t>(guess);
    if (y < b[i] && y > b[i + 1]) return i;
  }
  return SearchLine(b, n, y);
}

inline int32_t FindColumn(const double* b, int32_t n, double x) {
  // b[0] <= b[1] <= ... <= b[n]; column j lies strictly between b[j] and b[j+1].
  double guess = (x - b[0]) * kInverseCellSize;
  if (guess >= 0.0 && guess < n) {
    auto j = static_cast<int32_t>(guess);
    if (x > b[j] && x < b[j + 1]) return j;
  }
  return SearchColumn(b, n, x);
}

// Which cell a record goes to and what the cell then holds.
struct PlaceRule {
  double coef = 1.0;  // a whole number 1 to 2047: altitudes are scaled by it and truncated, as ScaleAltitude does
  // Null: the dialogue's cells, strictly between the grid's bounds. Else
  // the half-open cells of this grid on its lattice.
  const LatticeGrid* lattice = nullptr;
  Stat stat = Stat::kLast;
  // With any statistic but kLast, what a cell that receives no record holds
  // afterwards; with kLast such a cell keeps what the grid held.
  int32_t empty = 0;
  RecordFormat format;  // how the records are written, as for the first pass
  LinesFinal* lines_final = nullptr;  // may be null
  // The survey's kept numbers (its `numbers`) are given back to the system
  // as the pass places them, for a caller that reads none of them after it.
  bool let_go_numbers = false;
};

// Reads `f` again, in the segments `survey` recorded, and puts each
// record's scaled altitude in its cell of `grid` by `rule`. Every altitude
// of the surveyed extent must fit in 32 bits at rule.coef; with kCount and
// kMean the grid must start at 0. A file that no longer gives the surveyed
// records within the surveyed extent fails with a message saying it changed.
bool PlaceRecords(const TextSource& f, const std::string& name, SurveyResult& survey, const PlaceRule& rule,
                  Grid& grid, WorkerPool& pool, Progress* progress, PlaceResult* result, std::string* err);

}  // namespace qrs
