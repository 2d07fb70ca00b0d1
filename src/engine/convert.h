// The engine: a whole conversion, in its fixed order of steps (the first
// pass, the unit, the grid, the pixel size and coverage, the bounds, the
// second pass, the results), each step a function of its own that the
// tests call as the conversion does. What is asked and reported belongs to
// a front end (FrontEnd): the console dialogue asks and prints, a command
// line has its answers already. What becomes of the grid belongs to a
// result sink (ResultSink): the result files, or a test's own record.
#pragma once

#include <cstdint>
#include <string>

#include "base/progress.h"
#include "base/text_source.h"
#include "base/worker_pool.h"
#include "engine/conversion.h"
#include "engine/first_pass.h"
#include "engine/geometry.h"
#include "engine/second_pass.h"
#include "platform/platform.h"

namespace qrs {

class FrontEnd {
 public:
  virtual ~FrontEnd() = default;

  // The three questions, each setting its fields of the record: escala;
  // type_val, flag and pix_size or dpix_size; archivo_completo and, for a
  // partial file, dalti_fondo and alti_fondo (at c.coef).
  virtual bool AskUnit(Conversion& c, std::string* err) = 0;
  virtual bool AskPixelSize(Conversion& c, std::string* err) = 0;
  virtual bool AskCoverage(Conversion& c, std::string* err) = 0;

  // Where the passes report their progress (may be null).
  virtual Progress* PassProgress() = 0;
  // What the conversion has reached.
  virtual void SurveyStarts() {}
  virtual void Surveyed(const Conversion& c) { (void)c; }
  // What the lines of a delimited file held, after the first pass.
  virtual void LinesRead(const LineCounts& lines) { (void)lines; }
  virtual void CornerLaidOut(Corner corner) { (void)corner; }
  virtual void SecondPassStarts(int64_t records) { (void)records; }
  virtual void NotPlaced(int64_t records) { (void)records; }
};

// What becomes of the grid, in the order the conversion calls it.
class ResultSink {
 public:
  virtual ~ResultSink() = default;
  // The grid is made and answered for, before its cells are made ready:
  // where the second pass tells the lines it makes final (null: nowhere).
  virtual LinesFinal* LinesFinalTo(Conversion& c) = 0;
  // The second pass is over (`placed`: it succeeded, every line final):
  // whatever LinesFinalTo gave stops; false with *err when it failed.
  virtual bool PassEnded(bool placed, std::string* err) = 0;
  // After the second pass: the grid's empty cells filled, when asked.
  virtual bool FillGaps(Conversion& c, std::string* err) = 0;
  // True when nothing reads the grid's cells once the pass has ended (they
  // are all written already): they may be given back while Write runs.
  virtual bool CellsDone(const Conversion& c) const = 0;
  // The results of the conversion.
  virtual bool Write(Conversion& c, std::string* err) = 0;
};

// The text of the points and, when it comes from a file, the file, whose
// stamp tells a change during the conversion; or, instead of the text, the
// records of another point source.
struct PointInput {
  const TextSource* text = nullptr;
  const InputFile* file = nullptr;  // may be null: text in memory
  std::string name;                 // as messages show it (the text's)
  const PointSource* points = nullptr;  // when not null, read instead of `text`
};

// The memory for the numbers kept between the two readings of a point file
// when none is asked (Conversion::keep_bytes): a quarter of the memory
// available, at most 2 GiB.
int64_t DefaultKeepBytes();

// The steps, in the order Convert takes them.

// The first pass: the extent of the records into c (Xmin..Zmax).
bool SurveyPoints(Conversion& c, const PointInput& in, WorkerPool& pool, Progress* progress,
                  SurveyResult* survey, std::string* err);
// The grid's lines and columns (nb_lig, nb_col, and the lattice's grid)
// for the surveyed extent; an extent too large for any grid fails.
bool SizeGrid(Conversion& c, const std::string& name, std::string* err);
// The surveyed altitudes fit in 32 bits at c.coef.
bool CheckAltitudeRange(const Conversion& c, const std::string& name, std::string* err);
// What a cell that receives no record holds at the end.
int32_t EmptyCellValue(const Conversion& c);
// The grid's cells made ready for the second pass, by every thread of the
// pool, each its part of the grid's pages, when that is worth doing.
void PrepareGrid(Conversion& c, const SurveyResult& survey, WorkerPool& pool);
// The upper-left corner of the grid, and the bounds of the dialogue's
// cells laid out from it.
bool LayOutCells(Conversion& c, const std::string& name, Corner* corner, std::string* err);
// How the second pass places the records of c.
PlaceRule PlacementRule(const Conversion& c, LinesFinal* lines_final);
// The second pass: every record into its cell of c.grid, then a check that
// the file did not change during the conversion.
bool PlacePoints(Conversion& c, const PointInput& in, const FileStamp& before, SurveyResult& survey,
                 const PlaceRule& rule, WorkerPool& pool, Progress* progress, PlaceResult* placed,
                 std::string* err);

// Every step, on `threads` threads, from the first pass to the results
// given to `sink`. On failure *err says why.
bool Convert(Conversion& c, const PointInput& in, int threads, FrontEnd& fe, ResultSink& sink, std::string* err);

// Convert of the point file the record has open (c.f1, inflated when
// c.gzip).
bool ConvertFile(Conversion& c, int threads, FrontEnd& fe, ResultSink& sink, std::string* err);

}  // namespace qrs
