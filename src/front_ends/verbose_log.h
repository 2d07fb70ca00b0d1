// What -v/--verbose says on standard error: the steps of a file's
// conversion, each with its time, and GDAL's steps with the GDAL call that
// makes each.
#pragma once

#include <chrono>
#include <ostream>
#include <string>

#include "engine/output_request.h"

namespace qrs {

// The GDAL call behind one of the steps the GIS files report ("COG":
// GDALDriver::CreateCopy), or "" for a step of another name.
const char* GdalCallOf(const std::string& step);

class VerboseLog : public StepProgress {
 public:
  // Says nothing unless `on`. Lines are "rastersmith: LABEL: ..." on `err`
  // ("rastersmith: ..." with no label, for the run as a whole);
  // GDAL's steps are passed on to `inner` (may be null) as well.
  VerboseLog(bool on, std::ostream& err, const std::string& label) : on_(on), err_(err), label_(label) {}

  void set_inner(StepProgress* inner) { inner_ = inner; }

  // A line of its own, untimed.
  void Say(const std::string& what);
  // Ends the step under way (its time said) and starts `step`.
  void Step(const std::string& step);
  // Ends the step under way.
  void End();

  void StepReached(const char* step, double share) override;

 private:
  using Clock = std::chrono::steady_clock;

  void EndGdalStep(Clock::time_point now);  // says GDAL's step under way, if any

  bool on_;
  std::ostream& err_;
  std::string label_;
  StepProgress* inner_ = nullptr;
  std::string step_;           // the step under way; "" for none
  Clock::time_point started_;  // when it started
  std::string gdal_step_;      // GDAL's step under way, within step_
  Clock::time_point gdal_started_;
};

}  // namespace qrs
