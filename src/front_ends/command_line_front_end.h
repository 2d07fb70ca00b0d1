// The answers of the command line, given to the conversion as the dialogue
// would give them, and its report of one point file (unless quiet): the
// dialogue's console lines but for the lines of its records, and on a
// terminal a progress bar below them.
#pragma once

#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>

#include "engine/convert.h"
#include "front_ends/console_report.h"
#include "front_ends/options.h"
#include "front_ends/progress_bar.h"
#include "front_ends/run_record.h"
#include "front_ends/verbose_log.h"

namespace qrs {

class CommandLineFrontEnd : public FrontEnd {
 public:
  // The answers go into `r`. `label` names the file in messages and on the
  // bar; `file_bytes` is its size (0 when compressed); `bar`: show the bar,
  // `columns` wide (0: not known). In a batch the report begins with the
  // file's name.
  CommandLineFrontEnd(const Options& o, RunRecord& r, std::ostream& out, std::ostream& err, const std::string& label,
                      int64_t file_bytes, bool bar, int columns = 0)
      : o_(o), r_(r), out_(out), err_(err), label_(label), report_(text_), bar_(err, label, columns),
        file_bytes_(file_bytes), use_bar_(bar), verbose_(o.verbose, err, label) {}

  bool AskUnit(GridRule& rule, std::string* err) override;
  bool AskPixelSize(std::string* err) override;
  bool AskCoverage(const Extent& extent, GridRule& rule, std::string* err) override;

  // Where GDAL's steps are shown (null without the bar or -v).
  StepProgress* StepBar();

  Progress* PassProgress() override;
  void SurveyStarts() override;
  void Surveyed(const Extent& extent, const Grid& grid) override;
  void CornerLaidOut(Corner corner) override;
  void SecondPassStarts(int64_t records) override;
  void LinesRead(const LineCounts& lines) override;
  void NotPlaced(int64_t records, int64_t beyond) override;
  // After the conversion: `empty` of the `cells` hold 0, with nothing
  // declared.
  void EmptyCells(int64_t empty, int64_t cells);
  // After the conversion, done or failed.
  void Done();

 private:
  bool report_lines() const { return !o_.quiet; }
  // What the report has said since the last time, on `out`: as the
  // dialogue says it, or above the bar, in whole lines.
  void Emit();

  const Options& o_;
  RunRecord& r_;
  std::ostream& out_;
  std::ostream& err_;
  std::string label_;
  std::ostringstream text_;  // what report_ says, until Emit
  ConsoleReport report_;
  ProgressBar bar_;
  int64_t file_bytes_;
  bool use_bar_;
  VerboseLog verbose_;  // -v: the steps and their times
};

}  // namespace qrs
