/*
 * Refuses a rule this grid cannot hold, then runs the surveyed segments through one PlacePass,
 * which shares the writer, the placer and the line owners among the pool's threads. Lines the pass
 * has not made final as it went are finished at the end, in parallel. The refusals made here come
 * before any segment is read.
 */
#include "engine/placement.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "base/extended_arithmetic.h"
#include "base/text_format.h"
#include "engine/cell_writer.h"
#include "engine/line_owners.h"
#include "engine/place_pass.h"
#include "engine/record_placer.h"
#include "points/text_points.h"

namespace qrs {

bool PlaceRecords(const PointSource& source, SurveyResult& survey, const PlaceRule& rule, Grid& grid,
                  WorkerPool& pool, Progress* progress, PlaceResult* result, std::string* err) {
  const std::string& name = source.name();
  *result = PlaceResult{};
  if (!IsScaleCoef(rule.coef)) {
    *err = name + ": the altitudes cannot be scaled by " + FormatLf(rule.coef) + " (a whole number 1 to 2047)";
    return false;
  }
  if (NeedsFloat(rule.stat)) {
    *err = name + ": the " + StatName(rule.stat) + " of a cell is not a whole number, which a raster of 32-bit "
           "integers cannot hold";
    return false;
  }
  CellWriter writer(rule.stat, grid, rule.percent);
  writer.SetFloatCells(rule.float_mm);
  if (!writer.Prepare(name, survey.records, err)) return false;
  // No more stripes than lines, so that none is empty: a pool of 8 on a grid of 5 lines gives 5.
  size_t stripes = static_cast<size_t>(std::min<int64_t>(pool.size(), grid.nb_lig));
  Placer placer(survey.extent, rule, grid, stripes);
  LineOwners owners(survey, placer, grid.nb_lig);
  PlacePass pass(source, survey, placer, owners, rule, writer, pool, progress, result, err);
  const bool ran = RunSegments(source, pool, static_cast<int64_t>(survey.segments.size()), pass);
  pass.LetGoRest();
  // Finish is not asked after a failed run, so the run's own message stands.
  if (!ran || !pass.Finish()) return false;
  // The lines not made final as the pass went.
  const int64_t done = pass.final_lines();
  pool.Run(stripes, [&](size_t t) {
    // The ranges adjoin with no line lost or finished twice: 10 lines left in 4 stripes give, past
    // done, [0, 2), [2, 5), [5, 7) and [7, 10).
    int64_t n = grid.nb_lig - done, k = static_cast<int64_t>(t), m = static_cast<int64_t>(stripes);
    writer.Finish(done + n * k / m, done + n * (k + 1) / m, rule.empty);
  });
  return true;
}

bool PlaceRecords(const TextSource& f, const std::string& name, SurveyResult& survey, const PlaceRule& rule,
                  Grid& grid, WorkerPool& pool, Progress* progress, PlaceResult* result, std::string* err) {
  return PlaceRecords(TextPoints(f, name, rule.format), survey, rule, grid, pool, progress, result, err);
}

}  // namespace qrs
