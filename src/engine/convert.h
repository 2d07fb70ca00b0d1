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
#include "engine/converted_grid.h"
#include "engine/extent_survey.h"
#include "engine/geometry.h"
#include "engine/grid.h"
#include "engine/grid_rule.h"
#include "engine/placement.h"
#include "platform/platform.h"

namespace qrs {

class FrontEnd {
 public:
  virtual ~FrontEnd() = default;

  // The three questions. The unit sets rule.unit. The pixel size is the
  // front end's own answer, which the descriptor states and the grid does
  // not follow. The coverage, asked at rule.coef of records within
  // `extent`, sets rule.empty, the value of the cells that receive no
  // record.
  virtual bool AskUnit(GridRule& rule, std::string* err) = 0;
  virtual bool AskPixelSize(std::string* err) = 0;
  virtual bool AskCoverage(const Extent& extent, GridRule& rule, std::string* err) = 0;

  // Where the passes report their progress (may be null).
  virtual Progress* PassProgress() = 0;
  // What the conversion has reached.
  virtual void SurveyStarts() {}
  // The extent of the records, and the grid's size (its cells not made yet).
  virtual void Surveyed(const Extent& extent, const Grid& grid) {
    (void)extent;
    (void)grid;
  }
  // What the lines of a delimited file held, after the first pass.
  virtual void LinesRead(const LineCounts& lines) { (void)lines; }
  virtual void CornerLaidOut(Corner corner) { (void)corner; }
  virtual void SecondPassStarts(int64_t records) { (void)records; }
  // Records in no cell, `beyond` of them past the grid's outer bounds and
  // the rest on a cell's edge.
  virtual void NotPlaced(int64_t records, int64_t beyond) {
    (void)records;
    (void)beyond;
  }
};

// What becomes of the grid, in the order the conversion calls it.
class ResultSink {
 public:
  virtual ~ResultSink() = default;
  // The grid is made and answered for, before its cells are made ready:
  // where the second pass tells the lines it makes final (null: nowhere).
  virtual LinesFinal* LinesFinalTo(Grid& grid) = 0;
  // The second pass is over (`placed`: it succeeded, every line final):
  // whatever LinesFinalTo gave stops; false with *err when it failed.
  virtual bool PassEnded(bool placed, std::string* err) = 0;
  // After the second pass: the grid's empty cells filled, when asked.
  virtual bool FillGaps(const ConvertedGrid& made, std::string* err) = 0;
  // True when nothing reads the grid's cells once the pass has ended (they
  // are all written already): they may be given back while Write runs.
  virtual bool CellsDone(const Grid& grid) const = 0;
  // The results of the conversion.
  virtual bool Write(const ConvertedGrid& made, std::string* err) = 0;
};

// The text of the points and, when it comes from a file, the file, whose
// stamp tells a change during the conversion; or, instead of the text, the
// records of another point source.
struct PointInput {
  const TextSource* text = nullptr;
  const InputFile* file = nullptr;  // may be null: text in memory
  std::string name;                 // as messages show it
  // Memory for the numbers of the text between its two readings, so that
  // it is read once (bytes); 0 reads it twice, and below 0 the default,
  // DefaultKeepBytes(), is taken. Segments beyond the budget are read twice.
  int64_t keep_bytes = -1;
  const PointSource* points = nullptr;  // when not null, read instead of `text`
};

// The memory for the numbers kept between the two readings of a point file
// when none is asked (PointInput::keep_bytes): a quarter of the memory
// available, at most 2 GiB.
int64_t DefaultKeepBytes();

// The steps, in the order Convert takes them.

// The first pass: the extent of the records, and their count, into
// *survey, the records read as rule.binning.format says.
bool SurveyPoints(const GridRule& rule, const PointInput& in, WorkerPool& pool, Progress* progress,
                  SurveyResult* survey, std::string* err);
// The grid's lines and columns (grid.nb_lig and nb_col, its cells not made
// yet; with a lattice, also rule.binning.grid) for the surveyed extent; an
// extent too large for any grid fails.
bool SizeGrid(GridRule& rule, const Extent& extent, Grid& grid, const std::string& name, std::string* err);
// The surveyed altitudes fit in 32 bits at rule.coef.
bool CheckAltitudeRange(const GridRule& rule, const Extent& extent, const std::string& name, std::string* err);
// The grid's cells made ready for the second pass, by every thread of the
// pool, each its part of the grid's pages, when that is worth doing.
void PrepareGrid(const GridRule& rule, Grid& grid, const SurveyResult& survey, WorkerPool& pool);
// The upper-left corner of the grid, and the bounds of the dialogue's
// cells laid out from it.
bool LayOutCells(const GridRule& rule, const Extent& extent, Grid& grid, const std::string& name, Corner* corner,
                 std::string* err);
// How the second pass places the records by `rule`.
PlaceRule PlacementRule(const GridRule& rule, LinesFinal* lines_final);
// The second pass: every record into its cell of `grid`.
bool PlacePoints(Grid& grid, const PointInput& in, SurveyResult& survey, const PlaceRule& rule, WorkerPool& pool,
                 Progress* progress, PlaceResult* placed, std::string* err);
// Once the pass and the lines written as it went are done: the input file
// (when there is one) has the stamp it had at the start, `before`.
bool CheckUnchanged(const PointInput& in, const FileStamp& before, std::string* err);

// Every step, on `threads` threads, from the first pass to the results
// given to `sink`, by `rule` (its binning set, the rest asked of `fe`),
// into `grid` (empty; it is the caller's, so that it outlives whatever the
// sink still does with it). On failure *err says why.
bool Convert(GridRule& rule, Grid& grid, const PointInput& in, int threads, FrontEnd& fe, ResultSink& sink,
             std::string* err);

// Convert of the point file in.file, open (in.text is taken from it,
// inflated when `gzip`).
bool ConvertFile(GridRule& rule, Grid& grid, PointInput in, bool gzip, int threads, FrontEnd& fe, ResultSink& sink,
                 std::string* err);

}  // namespace qrs
