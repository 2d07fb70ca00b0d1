// The second pass over the point file: every record's scaled altitude
// stored in the cell of the grid whose bounds enclose it.
#pragma once

#include <cstdint>
#include <string>

#include "first_pass.h"
#include "grid.h"
#include "progress.h"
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

// Reads `f` again, in the segments `survey` recorded, and stores each
// record's altitude times `coef` (truncated, as ScaleAltitude does) in its
// cell of `grid`; the last record of a cell wins. Every altitude of the
// surveyed extent must fit in 32 bits at `coef`. A file that no longer gives
// the surveyed records within the surveyed extent fails with a message
// saying it changed.
bool PlaceRecords(const TextSource& f, const std::string& name, const SurveyResult& survey, double coef, Grid& grid,
                  WorkerPool& pool, Progress* progress, PlaceResult* result, std::string* err);

}  // namespace qrs
