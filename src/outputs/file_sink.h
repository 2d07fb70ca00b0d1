// The result files as the conversion's sink: the raster's lines written
// as the second pass makes them final, the gaps filled through GDAL, and
// every file of the set written and published at the end (output.h).
#pragma once

#include <optional>
#include <string>

#include "engine/convert.h"
#include "outputs/output.h"

namespace qrs {

class FileSink : public ResultSink {
 public:
  LinesFinal* LinesFinalTo(Conversion& c) override;
  bool PassEnded(bool placed, std::string* err) override;
  bool FillGaps(Conversion& c, std::string* err) override;
  bool CellsDone(const Conversion& c) const override;
  bool Write(Conversion& c, std::string* err) override;

 private:
  Conversion* c_ = nullptr;
  // The raster's lines written as they are made final, unless the grid is
  // changed after the pass (filled) or goes to other files first.
  std::optional<RasterLines> early_;
};

}  // namespace qrs
