#include "outputs/file_sink.h"

#include "outputs/gis.h"

namespace qrs {

LinesFinal* FileSink::LinesFinalTo(Conversion& c) {
  c_ = &c;
  if (!c.request.legacy || c.request.fill_m > 0) return nullptr;
  early_.emplace(c);
  return &*early_;
}

bool FileSink::PassEnded(bool placed, std::string* err) {
  if (!early_) return true;
  // Once the pass is done every line is final, and the writer writes them.
  if (placed) early_->Reached(c_->grid.nb_lig);
  return early_->Stop(err);
}

bool FileSink::FillGaps(Conversion& c, std::string* err) {
  return c.request.fill_m <= 0 || qrs::FillGaps(c, err);
}

bool FileSink::CellsDone(const Conversion& c) const {
  return early_ && c.raster_lines == c.grid.nb_lig && !MakesGisFiles(c.request);
}

bool FileSink::Write(Conversion& c, std::string* err) { return WriteOutputs(c, err); }

}  // namespace qrs
