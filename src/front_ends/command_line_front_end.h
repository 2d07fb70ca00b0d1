// The answers of the command line, given to the conversion as the dialogue
// would give them, and its report of one point file: the dialogue's
// console lines (unless quiet), with a progress bar in their place on a
// terminal.
#pragma once

#include <cstdint>
#include <ostream>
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
  // bar; `file_bytes` is its size (0 when compressed); `bar`: show the bar.
  CommandLineFrontEnd(const Options& o, RunRecord& r, std::ostream& out, std::ostream& err, const std::string& label,
                      int64_t file_bytes, bool bar)
      : o_(o), r_(r), out_(out), err_(err), label_(label), report_(out), bar_(err, label), file_bytes_(file_bytes),
        use_bar_(bar), verbose_(o.verbose, err, label) {}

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
  void NotPlaced(int64_t records) override;
  // After the conversion, done or failed.
  void Done();

 private:
  // The dialogue's report lines: not with a bar, which takes their place on
  // a terminal, nor when quiet.
  bool report_lines() const { return !use_bar_ && !o_.quiet; }

  const Options& o_;
  RunRecord& r_;
  std::ostream& out_;
  std::ostream& err_;
  std::string label_;
  ConsoleReport report_;
  ProgressBar bar_;
  int64_t file_bytes_;
  bool use_bar_;
  VerboseLog verbose_;  // -v: the steps and their times
};

}  // namespace qrs
