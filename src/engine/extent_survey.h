// The first pass over the point file: the extent of its records, their
// count, and how the file was cut, for the second pass to read it again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/progress.h"
#include "base/text_source.h"
#include "base/worker_pool.h"
#include "points/kept_numbers.h"
#include "points/point_source.h"
#include "points/record_format.h"
#include "points/segments.h"

namespace qrs {

// The smallest and largest X, Y and Z of the records.
struct Extent {
  double Xmin = 0.0, Xmax = 0.0;
  double Ymin = 0.0, Ymax = 0.0;
  double Zmin = 0.0, Zmax = 0.0;
};

struct SurveyResult {
  Extent extent;
  int64_t records = 0;  // on failure, the whole records before the fault
  std::vector<FileSegment> segments;
  LineCounts lines;  // of a delimited file: records kept, lines dropped, a header
  // The numbers of the segments read once, for the second pass to take
  // instead of reading them again: kept[k] says whether numbers[k] holds
  // those of segment k.
  std::vector<KeptNumbers> numbers;
  std::vector<char> kept;
};

// What the first pass is asked besides the file.
struct SurveyOptions {
  RecordFormat format;  // how the text of a TextSource is written
  // At most this many bytes of numbers are kept for the second pass (about
  // 12 a record, KeptNumbers); 0 keeps none, and the second pass reads the
  // file again. Once memory for them cannot be had (std::bad_alloc), no more
  // are kept: the segments left are read again, as beyond the budget.
  int64_t keep_bytes = 0;
};

// Reads every record of `source`, reporting progress to `progress` (may be
// null). A file with no record, a text that is no number, a value beyond
// the range of a double, an incomplete last record or a read error fails
// with a message naming the file, the line and the text.
bool SurveyExtent(const PointSource& source, const SurveyOptions& options, WorkerPool& pool, Progress* progress,
                  SurveyResult* result, std::string* err);
// The same of the text of `f` (named `name` in messages), written as
// options.format says (TextPoints).
bool SurveyExtent(const TextSource& f, const std::string& name, const SurveyOptions& options, WorkerPool& pool,
                  Progress* progress, SurveyResult* result, std::string* err);

}  // namespace qrs
