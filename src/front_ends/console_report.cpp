/*
 * Writes the report lines as tab-indented text straight to `out_`. The one state kept between
 * calls is `shown_`, which each pass must reset through its start method before Reached is called
 * for it.
 */
#include "front_ends/console_report.h"

#include "base/text_format.h"

namespace qrs {

void ConsoleReport::Reached(int64_t records, int64_t) {
  constexpr int64_t kStep = 100000;
  // One call may cross several steps, and each gets its line: with `shown_` at 250000 and
  // `records` at 520000, the loop prints 300000, 400000 and 500000.
  for (int64_t r = (shown_ / kStep + 1) * kStep; r <= records; r += kStep)
    out_ << "\trecord " << r << "                \r    ";
  shown_ = records;
}

void ConsoleReport::SurveyStarts() {
  shown_ = 0;
  out_ << "\n";
}

void ConsoleReport::Surveyed(const Extent& e, const Grid& grid) {
  out_ << "\n\n\tUTM Coordinates : ";
  out_ << "\n\t\tXmin " << FormatLf(e.Xmin) << " Xmax " << FormatLf(e.Xmax) << "\n\t\tYmin " << FormatLf(e.Ymin)
       << " Ymax " << FormatLf(e.Ymax) << " ";
  out_ << "\n\n\tDynamic range of altitudes : ";
  out_ << "\n\t\tZmin " << FormatLf(e.Zmin) << " Zmax " << FormatLf(e.Zmax) << " ";
  out_ << "\n\n\tImage Size : ";
  out_ << "\n\t\tlines " << grid.nb_lig << " columns " << grid.nb_col << " ";
}

void ConsoleReport::CornerLaidOut(Corner corner) {
  out_ << "\n\tUpper left corner\n\t\tX_min = " << FormatLf(corner.x_min) << " Y_max = " << FormatLf(corner.y_max)
       << " ";
}

void ConsoleReport::SecondPassStarts(int64_t records) {
  // The second pass counts from zero again; without this, its lines would stay away until it
  // passed the first pass's count.
  shown_ = 0;
  out_ << "\n\n\tTotal number of records : " << records << " \n\n\tNew lecture\n\n";
}

void ConsoleReport::NotPlaced(int64_t records) {
  out_ << "\n\n\tRecords not placed in any cell : " << records << " \n";
}

}  // namespace qrs
