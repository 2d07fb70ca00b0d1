#include "outputs/file_sink.h"

#include <algorithm>
#include <climits>

#include "base/extended_arithmetic.h"
#include "outputs/declared_nodata.h"
#include "outputs/gis.h"

namespace qrs {

LinesFinal* FileSink::LinesFinalTo(Grid& grid) {
  grid_ = &grid;
  if (!set_.request.legacy || set_.request.fill_m > 0) return nullptr;
  early_.emplace(set_, grid);
  return &*early_;
}

bool FileSink::PassEnded(bool placed, std::string* err) {
  if (!early_) return true;
  // Once the pass is done every line is final, and the writer writes them.
  if (placed) early_->Reached(grid_->nb_lig);
  return early_->Stop(err);
}

bool FileSink::FillGaps(const ConvertedGrid& made, std::string* err) {
  if (set_.request.fill_m > 0 && !qrs::FillGaps(set_, made, answers_, err)) return false;
  if (set_.request.count_range && made.rule.binning.stat == Stat::kCount) CountRange(made);
  if (set_.request.count_empty) CountEmpty(made);
  return true;
}

void FileSink::CountEmpty(const ConvertedGrid& made) {
  int32_t declared = 0;
  if (made.rule.empty != 0 || DeclaredNodata(set_.request, answers_, &declared)) return;
  // A cell holding 0 is an empty one when no record's value can be 0: the
  // altitudes all at least one unit from 0 at the unit's scale (which the
  // statistics keep within), or counts, which are at least 1.
  int64_t lo = 0, hi = 0;
  ScaleAltitude(made.extent.Zmin, made.rule.coef, &lo);  // both fit: checked after the unit
  ScaleAltitude(made.extent.Zmax, made.rule.coef, &hi);
  if (made.rule.binning.stat != Stat::kCount && lo < 1 && hi > -1) return;
  int64_t empty = 0;
  const Grid& g = made.grid;
  for (int64_t i = 0; i < g.nb_lig; ++i) empty += std::count(g.itab[i], g.itab[i] + g.nb_col, 0);
  set_.empty_cells = empty;
}

void FileSink::CountRange(const ConvertedGrid& made) {
  // Before the cells can be given back; only a grid of counts is read.
  int32_t empty = 0;
  const bool declared = DeclaredNodata(set_.request, answers_, &empty);
  int32_t lo = INT32_MAX, hi = INT32_MIN;
  const Grid& g = made.grid;
  for (int64_t i = 0; i < g.nb_lig; ++i) {
    const int32_t* line = g.itab[i];
    for (int64_t j = 0; j < g.nb_col; ++j) {
      const int32_t v = line[j];
      if (declared && v == empty) continue;
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  }
  set_.has_count_range = lo <= hi;
  set_.lowest_count = lo;
  set_.highest_count = hi;
}

bool FileSink::CellsDone(const Grid& grid) const {
  return early_ && set_.raster_lines == grid.nb_lig && !MakesGisFiles(set_.request);
}

bool FileSink::Write(const ConvertedGrid& made, std::string* err) { return WriteOutputs(set_, made, answers_, err); }

}  // namespace qrs
