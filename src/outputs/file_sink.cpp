#include "outputs/file_sink.h"

#include "engine/raster_geometry.h"
#include "outputs/declared_nodata.h"
#include "outputs/gis.h"
#include "outputs/ground_subtraction.h"

namespace qrs {

LinesFinal* FileSink::LinesFinalTo(Grid& grid) {
  grid_ = &grid;
  if (!set_.request.legacy || set_.request.fill_m > 0 || !set_.request.subtract.empty()) return nullptr;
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
  const OutputRequest& r = set_.request;
  if (r.fill_m > 0 && !qrs::FillGaps(set_, made, answers_, err)) return false;
  if (r.subtract.empty()) return true;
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

bool FileSink::CellsDone(const Grid& grid) const {
  return early_ && set_.raster_lines == grid.nb_lig && !MakesGisFiles(set_.request);
}

bool FileSink::Write(const ConvertedGrid& made, std::string* err) { return WriteOutputs(set_, made, answers_, err); }

}  // namespace qrs
