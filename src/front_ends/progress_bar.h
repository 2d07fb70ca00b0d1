// The command line's progress bar on standard error, one line per file,
// redrawn in place: which pass, the share of the file's bytes read,
// records a second and the time left; and the steps of GDAL's.
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>

#include "base/progress.h"
#include "engine/output_request.h"

namespace qrs {

class ProgressBar : public Progress, public StepProgress {
 public:
  ProgressBar(std::ostream& err, const std::string& label) : err_(err), label_(label) {}

  // `file_bytes` is the size of the text, or 0 when it is not known (a
  // compressed file): the bar then shows the text read so far.
  void Start(int pass, int64_t file_bytes);

  void Reached(int64_t records, int64_t bytes) override;

  // A step of GDAL's: its name and how much of it is done.
  void StepReached(const char* step, double share) override;

  void End();

 private:
  std::ostream& err_;
  std::string label_;
  int pass_ = 1;
  int64_t file_bytes_ = 1;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace qrs
