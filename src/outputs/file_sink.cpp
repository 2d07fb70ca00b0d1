#include "outputs/file_sink.h"

#include "base/extended_arithmetic.h"
#include "engine/raster_geometry.h"
#include "engine/border_gaps.h"
#include "outputs/declared_nodata.h"
#include "outputs/gis.h"
#include "outputs/ground_subtraction.h"

namespace qrs {

LinesFinal* FileSink::LinesFinalTo(Grid& grid) {
  grid_ = &grid;
  // The coverage is answered by now: the declared empty value is known.
  GridTally& t = set_.tally;
  t = GridTally();
  t.wanted = set_.request.count_empty || set_.request.count_range;
  t.range = set_.request.count_range;
  t.skip_declared = DeclaredNodata(set_.request, answers_, &t.declared);
  if (!set_.request.legacy || set_.request.fill_m > 0 || !set_.request.subtract.empty()) return nullptr;
  early_.emplace(set_, grid);
  return &*early_;
}

bool FileSink::PassEnded(bool placed, std::string* err) {
  if (!early_) return true;
  // Once the pass is done every line is final, and the writer writes them.
  if (placed) early_->Reached(grid_->nb_lig);
  // Runs even when `placed` is false, so the early writer is stopped either way.
  return early_->Stop(err);
}

bool FileSink::FillGaps(const ConvertedGrid& made, std::string* err) {
  const OutputRequest& r = set_.request;
  if (r.fill_m > 0 && !Fill(made, err)) return false;
  if (!r.subtract.empty() && !Subtract(made, err)) return false;
  // The lines the raster's writer has not tallied, before the cells can be
  // given back.
  GridTally& t = set_.tally;
  if (!t.wanted) return true;
  TallyLines(made.grid, made.grid.nb_lig, &t);
  if (r.count_range && made.rule.binning.stat == Stat::kCount && t.lowest <= t.highest) {
    set_.has_count_range = true;
    set_.lowest_count = t.lowest;
    set_.highest_count = t.highest;
  }
  if (r.count_empty) CountEmpty(made);
  return true;
}

bool FileSink::Subtract(const ConvertedGrid& made, std::string* err) {
  const OutputRequest& r = set_.request;
  GisRaster ground;
  int32_t nodata = 0;
  if (!DeclaredNodata(r, answers_, &nodata)) {
    *err = "--subtract needs --nodata or --background, so that the empty cells are known";
    return false;
  }
  const RasterGeometry g = GeometryOf(made.rule.binning, made.extent);
  const Grid& grid = made.grid;
  return ReadRaster(r.subtract, r.srs, &ground, err) &&
         SubtractGround(ground, r.subtract, {grid.itab, grid.nb_lig, grid.nb_col}, {g.x_min, g.y_max, g.cell},
                        made.rule.coef, nodata, r.srs, err);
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
  set_.empty_cells = set_.tally.zeros;
}

bool FileSink::Fill(const ConvertedGrid& made, std::string* err) {
  int32_t empty = 0;
  if (!set_.request.fill_interior || !DeclaredNodata(set_.request, answers_, &empty))
    return qrs::FillGaps(set_, made, answers_, err);
  // The gaps the border reaches are left as they are.
  const std::vector<uint8_t> outer = BorderGaps(made.grid, empty);
  if (!qrs::FillGaps(set_, made, answers_, err)) return false;
  EmptyAgain(made.grid, outer, empty);
  return true;
}

bool FileSink::CellsDone(const Grid& grid) const {
  return early_ && set_.raster_lines == grid.nb_lig && !MakesGisFiles(set_.request);
}

bool FileSink::Write(const ConvertedGrid& made, std::string* err) { return WriteOutputs(set_, made, answers_, err); }

}  // namespace qrs
