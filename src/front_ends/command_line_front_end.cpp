#include "front_ends/command_line_front_end.h"

#include <cstdint>

#include "base/extended_arithmetic.h"
#include "base/text_format.h"
#include "base/units.h"
#include "points/number_scan.h"

namespace qrs {

namespace {

bool ParseValue(const std::string& v, double* d, std::string* err) {
  NumberScan r =
      v.empty() ? NumberScan{v.data(), ScanCode::kNotNumber} : ParseNumber(v.data(), v.data() + v.size(), d);
  // The number must take up the whole text: 2.5m scans as far as the m and is refused.
  if (r.code == ScanCode::kOk && r.ptr == v.data() + v.size()) return true;
  *err = "--pixel-size " + Shown(v) + ": not a number";
  return false;
}

// --nodata: the empty cells hold the value, which every file declares, and
// the descriptor says so as it says a background: the file does not cover
// the whole area, the value being the altitude of the rest. The conversion
// fills the grid with it before the second pass (or, with a statistic,
// the cells no record reached after it). A record of that very
// altitude would be taken for an empty cell: the value must lie outside
// the altitudes of the records, which the first pass has measured.
bool SetNodata(RunRecord& r, const Extent& e, GridRule& rule, double value, std::string* err) {
  int64_t scaled = 0, lo = 0, hi = 0;
  if (!ScaleAltitude(value, rule.coef, rule.rounding, &scaled) || !FitsInt32(scaled)) {
    *err = "--nodata " + FormatLf(value) + ": does not fit in a 32-bit raster value in " + UnitName(rule.unit);
    return false;
  }
  ScaleAltitude(e.Zmin, rule.coef, rule.rounding, &lo);  // both fit: checked after the unit
  ScaleAltitude(e.Zmax, rule.coef, rule.rounding, &hi);
  if (scaled >= lo && scaled <= hi) {
    *err = Shown(r.nomim1) + ": --nodata " + FormatLf(value) + " lies within the altitudes of the records (" +
           FormatLf(e.Zmin) + " to " + FormatLf(e.Zmax) +
           " m), so a cell holding it could not be told from an empty one; choose a value outside them";
    return false;
  }
  OutputRequest& request = r.results.request;
  request.has_nodata = true;
  request.nodata_m = value;
  request.nodata = static_cast<int32_t>(scaled);
  rule.empty = request.nodata;
  DescriptorAnswers& a = r.answers;
  a.coverage = 1;
  a.background_m = value;
  a.background = request.nodata;
  return true;
}

}  // namespace

bool CommandLineFrontEnd::AskUnit(GridRule& rule, std::string*) {
  // Float32 cells come from whole millimetres (GridRule::float_cells).
  rule.unit = rule.float_cells ? 3 : o_.escala;
  return true;
}

bool CommandLineFrontEnd::AskPixelSize(std::string* err) {
  DescriptorAnswers& a = r_.answers;
  const std::string& v = o_.pixel_size;
  // The decimal point alone decides the kind: 2.0 is recorded as decimal (1), 2 as whole (0).
  // These codes run opposite to the numbers of the dialogue's menu.
  if (v.find('.') != std::string::npos) {
    a.pixel_kind = 1;
    return ParseValue(v, &a.decimal_pixel_size, err);
  }
  a.pixel_kind = 0;
  double d = 0;
  if (!ParseValue(v, &d, err)) return false;
  // The range is tested before the cast, which is undefined for a double that does not fit;
  // written as a negation, the test also refuses NaN. 3000000000 fails here, being above
  // 2147483647.
  if (!(d >= INT32_MIN && d <= INT32_MAX) || d != static_cast<double>(static_cast<int32_t>(d))) {
    *err = "--pixel-size " + Shown(v) + ": not a whole number of 32 bits";
    return false;
  }
  a.pixel_size = static_cast<int32_t>(d);
  return true;
}

bool CommandLineFrontEnd::AskCoverage(const Extent& extent, GridRule& rule, std::string* err) {
  DescriptorAnswers& a = r_.answers;
  rule.empty = 0;
  if (o_.nodata) return SetNodata(r_, extent, rule, *o_.nodata, err);
  if (!o_.background) {
    a.coverage = 0;
    return true;
  }
  a.coverage = 1;
  a.background_m = *o_.background;
  int64_t scaled = 0;
  if (!ScaleAltitude(a.background_m, rule.coef, rule.rounding, &scaled) || !FitsInt32(scaled)) {
    *err = "--background " + FormatLf(a.background_m) + ": does not fit in a 32-bit raster value in " +
           UnitName(rule.unit);
    return false;
  }
  a.background = static_cast<int32_t>(scaled);
  rule.empty = a.background;
  return true;
}

StepProgress* CommandLineFrontEnd::StepBar() {
  if (!o_.verbose) return use_bar_ ? &bar_ : nullptr;
  verbose_.set_inner(use_bar_ ? &bar_ : nullptr);
  return &verbose_;
}

// The record lines of the dialogue ("\trecord N", each overwriting the
// last by a carriage return) are not printed: in a file or a pipe they
// would make one line of thousands of entries; on a terminal the bar says
// as much.
Progress* CommandLineFrontEnd::PassProgress() { return use_bar_ ? &bar_ : nullptr; }

void CommandLineFrontEnd::Emit() {
  std::string text = text_.str();
  text_.str("");
  if (!use_bar_) {
    out_ << text;
    return;
  }
  // Above the bar: the bar's line blanked, the lines printed whole with no
  // blank lines around them, and the bar drawn again below.
  const size_t first = text.find_first_not_of('\n');
  if (first == std::string::npos) return;
  text.erase(0, first);
  text.erase(text.find_last_not_of('\n') + 1);
  bar_.Clear();
  out_ << text << "\n" << std::flush;
  bar_.Redraw();
}

void CommandLineFrontEnd::SurveyStarts() {
  if (file_bytes_ > 0) verbose_.Say(FormatD(file_bytes_) + " bytes");
  verbose_.Step("first pass (the extent surveyed)");
  if (report_lines()) {
    if (o_.files.size() > 1) text_ << "\n\tPoint file : " << label_ << " ";
    report_.SurveyStarts();
    Emit();
  }
  if (use_bar_) bar_.Start(1, file_bytes_);
}

void CommandLineFrontEnd::Surveyed(const Extent& extent, const Grid& grid) {
  verbose_.Step("the grid of " + FormatD(grid.nb_lig) + " x " + FormatD(grid.nb_col) + " cells made ready");
  if (!report_lines()) return;
  report_.Surveyed(extent, grid);
  Emit();
}

void CommandLineFrontEnd::CornerLaidOut(Corner corner) {
  if (!report_lines()) return;
  report_.CornerLaidOut(corner);
  Emit();
}

void CommandLineFrontEnd::SecondPassStarts(int64_t records) {
  verbose_.Step("second pass (" + FormatD(records) + " records placed) and the results written");
  if (report_lines()) {
    report_.SecondPassStarts(records);
    Emit();
  }
  if (use_bar_) bar_.Start(2, file_bytes_);
}

void CommandLineFrontEnd::LinesRead(const LineCounts& lines) {
  if (o_.quiet) return;
  bar_.Clear();
  if (lines.header) err_ << "rastersmith: " << label_ << ": its first line is a header, skipped\n";
  if (o_.format.keep_field >= 0)
    err_ << "rastersmith: " << label_ << ": " << lines.kept << " records kept, " << lines.dropped
         << " lines skipped by --keep " << Shown(o_.keep) << "\n";
}

void CommandLineFrontEnd::NotPlaced(int64_t records, int64_t beyond) {
  if (report_lines()) {
    report_.NotPlaced(records);
    Emit();
  }
  // The dialogue's line says how many; the command line says where they
  // lay, and how to have every record in a cell, quiet or not: records
  // left out of the result are not to go unnoticed in a batch.
  bar_.Clear();
  if (o_.cell || o_.align || o_.align_edges || o_.bounded) {
    // Half-open cells: only records beyond --extent's edges are in none.
    err_ << "rastersmith: " << label_ << ": " << records << " record" << (records == 1 ? "" : "s")
         << " in no cell, beyond the grid's edges (--extent)\n"
         << std::flush;
    bar_.Redraw();
    return;
  }
  err_ << "rastersmith: " << label_ << ": " << records << " record" << (records == 1 ? "" : "s")
       << " in no cell: " << records - beyond << " on the edge between two cells, " << beyond
       << " beyond the grid's last line or column (the dialogue's 5 m cells lie strictly between their bounds); "
          "with --cell 5 or --align every record inside the grid lands in exactly one cell\n"
       << std::flush;
  bar_.Redraw();
}

void CommandLineFrontEnd::EmptyCells(int64_t empty, int64_t cells) {
  if (o_.quiet) return;
  bar_.Clear();
  err_ << "rastersmith: " << label_ << ": " << empty << " of " << cells << " cells are empty (no record reached "
       << (empty == 1 ? "it" : "them") << ") and read as "
       << (o_.cell_stat == Stat::kCount ? "a count of 0" : "0 m")
       << ", as nothing declares them; --nodata VALUE or --background ALT declares them as NODATA\n"
       << std::flush;
  bar_.Redraw();
}

void CommandLineFrontEnd::Done() {
  verbose_.End();
  if (use_bar_) bar_.End();
  if (report_lines() && !use_bar_) out_ << "\n" << std::flush;
}

}  // namespace qrs
