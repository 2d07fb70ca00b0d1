// The result files as the conversion's sink: the raster's lines written
// as the second pass makes them final, the gaps filled through GDAL, and
// every file of the set written and published at the end (result_files.h).
#pragma once

#include <optional>
#include <string>

#include "engine/convert.h"
#include "outputs/descriptor_answers.h"
#include "outputs/result_files.h"
#include "outputs/result_set.h"

namespace qrs {

class FileSink : public ResultSink {
 public:
  // The files of `set`, created (CreateOutputs); `answers` are read when
  // the files are written, after the conversion has asked them.
  FileSink(ResultSet& set, const DescriptorAnswers& answers) : set_(set), answers_(answers) {}

  LinesFinal* LinesFinalTo(Grid& grid) override;
  bool PassEnded(bool placed, std::string* err) override;
  bool FillGaps(const ConvertedGrid& made, std::string* err) override;
  bool CellsDone(const Grid& grid) const override;
  bool Write(const ConvertedGrid& made, std::string* err) override;

 private:
  ResultSet& set_;
  const DescriptorAnswers& answers_;
  // set_'s empty cells, when nothing declares them and they can be told.
  void CountEmpty(const ConvertedGrid& made);
  // --fill, of every gap or (--fill-interior) of those the border does
  // not reach.
  bool Fill(const ConvertedGrid& made, std::string* err);
  // --subtract: the ground raster's cells taken from the grid's.
  bool Subtract(const ConvertedGrid& made, std::string* err);

  const Grid* grid_ = nullptr;
  // The raster's lines written as they are made final, unless the grid is
  // changed after the pass (filled, the ground subtracted) or goes to
  // other files first.
  std::optional<RasterLines> early_;
};

}  // namespace qrs
