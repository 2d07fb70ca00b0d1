/*
 * Times steps on two levels, the conversion's own and GDAL's within them, and writes a step's line
 * when it ends, not when it starts. Starting a step closes the one before it on its level, so the
 * last one is reported only once End() runs.
 */
#include "front_ends/verbose_log.h"

#include <cstdio>

#include "base/text_format.h"

namespace qrs {

namespace {

std::string Seconds(std::chrono::steady_clock::duration d) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", std::chrono::duration<double>(d).count());
  return text;
}

}  // namespace

const char* GdalCallOf(const std::string& step) {
  // The names outputs/gis_gdal.cpp gives its steps, and what each calls.
  static const struct {
    const char* step;
    const char* call;
  } kCalls[] = {{"GeoTIFF", "GDALDriver::CreateCopy, GTiff driver"},
                {"COG", "GDALDriver::CreateCopy, COG driver"},
                {"picture", "GDALTranslate"},
                {"hillshade", "GDALDEMProcessing hillshade, PNG driver"},
                {"filling the gaps", "GDALFillNodata"},
                {"mosaic", "GDALBuildVRT"}};
  for (const auto& c : kCalls)
    if (step == c.step) return c.call;
  // Never null, so EndGdalStep can test the first character to leave out the parentheses.
  return "";
}

void VerboseLog::Say(const std::string& what) {
  if (on_) err_ << "rastersmith: " << label_ << (label_.empty() ? "" : ": ") << what << "\n" << std::flush;
}

void VerboseLog::Step(const std::string& step) {
  End();
  step_ = step;
  started_ = Clock::now();
}

void VerboseLog::EndGdalStep(Clock::time_point now) {
  if (gdal_step_.empty()) return;
  const char* call = GdalCallOf(gdal_step_);
  Say("GDAL: " + gdal_step_ + (*call != '\0' ? std::string(" (") + call + ")" : std::string()) + ": " +
      Seconds(now - gdal_started_));
  gdal_step_.clear();
}

void VerboseLog::End() {
  const Clock::time_point now = Clock::now();
  // The inner step goes first, so its line stands above that of the step containing it.
  EndGdalStep(now);
  if (!step_.empty()) Say(step_ + ": " + Seconds(now - started_));
  // Cleared so that a second End() in a row says nothing.
  step_.clear();
}

void VerboseLog::StepReached(const char* step, double share) {
  // Passed on before the test below, so inner_ gets repeated steps too, and gets them when the log
  // is off.
  if (inner_ != nullptr) inner_->StepReached(step, share);
  // Repeated reports of one step, whatever their share, keep its first start time.
  if (!on_ || gdal_step_ == step) return;
  const Clock::time_point now = Clock::now();
  EndGdalStep(now);
  gdal_step_ = step;
  gdal_started_ = now;
}

}  // namespace qrs
