// The console dialogue: the banner and file names, then the three questions
// that fix the output (unit, pixel size, coverage), and the console report
// of what the conversion does.
#pragma once

#include <istream>
#include <ostream>
#include <string>

#include "engine/convert.h"
#include "front_ends/answer_reader.h"
#include "front_ends/console_report.h"
#include "front_ends/run_record.h"

namespace qrs {

class Dialogue : public FrontEnd {
 public:
  // The answers go into `r`.
  Dialogue(AnswerReader& in, std::ostream& out, RunRecord& r) : in_(in), out_(out), r_(r), report_(out) {}

  // Shows the banner, asks for the folder, the point file and the output
  // name, opens the point file and creates the result files. A point file
  // that cannot be opened is shown on the console and waits for a key.
  bool Opening(std::string* err);

  bool AskUnit(GridRule& rule, std::string* err) override;
  bool AskPixelSize(std::string* err) override;
  bool AskCoverage(const Extent& extent, GridRule& rule, std::string* err) override;

  Progress* PassProgress() override { return &report_; }
  void SurveyStarts() override { report_.SurveyStarts(); }
  void Surveyed(const Extent& extent, const Grid& grid) override { report_.Surveyed(extent, grid); }
  void CornerLaidOut(Corner corner) override { report_.CornerLaidOut(corner); }
  void SecondPassStarts(int64_t records) override { report_.SecondPassStarts(records); }
  void NotPlaced(int64_t records, int64_t) override { report_.NotPlaced(records); }

 private:
  AnswerReader& in_;
  std::ostream& out_;
  RunRecord& r_;
  ConsoleReport report_;
};

// The console dialogue from the banner on, then the conversion, on
// `threads` threads. `wrong_limit` (0: none) stops it after that many wrong
// answers in a row to one question (AnswerReader). On failure removes the
// output files this run created and sets *err to the message for standard
// error.
bool RunConversion(RunRecord& r, int threads, std::istream& in, std::ostream& out, int wrong_limit,
                   std::string* err);

}  // namespace qrs
