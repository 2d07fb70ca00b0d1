// The command line's progress bar on standard error, one line per file,
// redrawn in place: which pass, the share of the file's bytes read,
// records a second and the time left; and the steps of GDAL's. The line is
// fitted to the terminal's width (the file's name shortened in its middle)
// and fills it, so that a redraw leaves nothing of the one before.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

#include "base/progress.h"
#include "engine/output_request.h"

namespace qrs {

class ProgressBar : public Progress, public StepProgress {
 public:
  // `columns`: the terminal's width (0 or less: 80). `clock`: seconds since
  // some start, steady (null: the system's steady clock).
  ProgressBar(std::ostream& err, const std::string& label, int columns = 0,
              std::function<double()> clock = nullptr);

  // `file_bytes` is the size of the text, or 0 when it is not known (a
  // compressed file): the bar then shows the text read so far.
  void Start(int pass, int64_t file_bytes);

  void Reached(int64_t records, int64_t bytes) override;

  // A step of GDAL's: its name and how much of it is done.
  void StepReached(const char* step, double share) override;

  // Blanks the bar's line, so that other lines can be printed there; the
  // next Reached or StepReached draws it again below them.
  void Clear();
  // Draws the last line again (after Clear).
  void Redraw();

  void End();

 private:
  double Now() const;
  // The bar's width on a line whose other parts, but the name, take
  // `others` columns.
  int BarWidth(size_t others) const;
  // `what` after the label, fitted to the width, on the line of the bar.
  void Draw(const std::string& what);

  std::ostream& err_;
  std::string label_;
  int columns_;
  std::function<double()> clock_;
  std::chrono::steady_clock::time_point origin_;
  int pass_ = 1;
  int64_t file_bytes_ = 1;
  double start_ = 0;      // when the pass started
  double last_time_ = 0;  // the time and bytes of the last rate measured
  int64_t last_bytes_ = 0;
  double bytes_rate_ = 0;  // smoothed bytes a second, 0 until measured
  std::string shown_;      // the last line drawn, without its "\r"
  bool drawn_ = false;     // a line of the bar stands on the terminal
};

// A count a second as a person reads it: 950, 12 k, 2.5 M, 139 M.
std::string FormatRate(double per_second);
// Seconds as "12 s", "3 min 05 s" or "2 h 07 min".
std::string FormatSecondsLeft(double seconds);
// `name` shortened to at most `width` characters by "..." in its middle.
std::string ShortenMiddle(const std::string& name, size_t width);

}  // namespace qrs
