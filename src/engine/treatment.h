// A whole conversion, in its fixed order of steps: the first pass, the
// unit, the grid, the pixel size and coverage, the bounds, the second pass
// and the result files. What is asked and what is reported belongs to a
// front end: the console dialogue asks and prints, a command line has its
// answers already.
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

#include "engine/conversion.h"
#include "engine/geometry.h"
#include "base/progress.h"

namespace qrs {

class FrontEnd {
 public:
  virtual ~FrontEnd() = default;

  // The three questions, each setting its fields of the record: escala;
  // type_val, flag and pix_size or dpix_size; archivo_completo and, for a
  // partial file, dalti_fondo and alti_fondo (at c.coef).
  virtual bool AskUnit(Conversion& c, std::string* err) = 0;
  virtual bool AskPixelSize(Conversion& c, std::string* err) = 0;
  virtual bool AskCoverage(Conversion& c, std::string* err) = 0;

  // Where the passes report their progress (may be null).
  virtual Progress* PassProgress() = 0;
  // What the conversion has reached.
  virtual void SurveyStarts() {}
  virtual void Surveyed(const Conversion& c) { (void)c; }
  // What the lines of a delimited file held, after the first pass.
  virtual void LinesRead(const LineCounts& lines) { (void)lines; }
  virtual void CornerLaidOut(Corner corner) { (void)corner; }
  virtual void SecondPassStarts(int64_t records) { (void)records; }
  virtual void NotPlaced(int64_t records) { (void)records; }
};

// The memory for the numbers kept between the two readings of a point file
// when none is asked (Conversion::keep_bytes): a quarter of the memory
// available, at most 2 GiB.
int64_t DefaultKeepBytes();

// Everything after the files are open, on `threads` threads. On failure
// *err says why.
bool Treatment(Conversion& c, int threads, FrontEnd& fe, std::string* err);

// The console dialogue, then Treatment. On failure removes the output files
// this run created and sets *err to the message for standard error.
bool RunConversion(Conversion& c, int threads, std::istream& in, std::ostream& out, std::string* err);

}  // namespace qrs
