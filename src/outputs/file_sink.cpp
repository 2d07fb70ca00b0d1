#include "outputs/file_sink.h"

#include "engine/border_gaps.h"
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
  if (set_.request.fill_m <= 0) return true;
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
