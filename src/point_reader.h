// The two passes over the point file. The file is cut into segments of a
// few megabytes, at white space, which threads read and scan at the same
// time; their results are then taken in file order. Records are the numbers
// taken three at a time in file order, whatever the segments, so every
// result is the one a plain front-to-back reading gives.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "conversion.h"

namespace qrs {

// Nominal size of the segments the file is cut into.
inline constexpr int64_t kSegmentBytes = int64_t{1} << 20;

// Prints the progress line for every 100000th record in (done, now].
void PrintProgress(std::ostream& out, int64_t done, int64_t now);

// First pass: sets Xmin..Zmax and ico from the records of c.f1, printing
// progress to `out`. A file with no record, a text that is no number, a
// value beyond the range of a double, an incomplete last record or a read
// error fails with a message naming the file, the line and the text.
bool SurveyExtent(Conversion& c, std::ostream& out, std::string* err);

// Where a record of the second pass goes: the line and column whose bounds
// strictly enclose it, or -1 when there is none.
int32_t FindLine(const double* di_max, int32_t nb_lig, double y);
int32_t FindColumn(const double* dj_min, int32_t nb_col, double x);

// Second pass: reads c.f1 again, in the segments of the first pass, and stores each record's scaled altitude in its
// cell of c.itab (the last record of a cell wins), counting the records that
// fall in no cell in c.not_placed and the records read in c.ico. A file
// that no longer gives `expected` records within the extent of the first
// pass fails with a message saying it changed.
bool PlaceRecords(Conversion& c, int64_t expected, std::ostream& out, std::string* err);

}  // namespace qrs
