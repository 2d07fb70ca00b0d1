// Fuzzes the reading of a LAS file: the input bytes are the file, whose
// header and variable length records are read, and, when they hold
// together, whose records the first pass takes, on one thread by reads and
// on three where they lie (as a mapped file), which must agree; every
// record is kept or dropped for one reason.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/worker_pool.h"
#include "engine/extent_survey.h"
#include "points/las_header.h"
#include "points/las_points.h"
#include "points/memory_text.h"

namespace {

using namespace qrs;

void Require(bool cond, const char* what) {
  if (cond) return;
  std::fprintf(stderr, "\nfuzz_las: %s\n", what);
  std::abort();
}

struct Outcome {
  bool ok = false;
  std::string err;
  SurveyResult survey;
  LasCounts counts;
};

Outcome Read(const std::string& bytes, bool mapped, int threads, const LasFilter& filter) {
  Outcome o;
  MemoryText text(bytes, mapped);
  const std::string name = "f.las";
  LasHeader h;
  if (!ReadLasHeader(text, name, &h, &o.err)) return o;
  Require(h.format >= 0 && h.format <= 10 && h.record_length >= LasFormatBytes(h.format), "header checks");
  LasPoints points(text, name, h, filter);
  WorkerPool pool(threads);
  SurveyOptions options;
  options.keep_bytes = threads > 1 ? 1 << 20 : 0;
  o.ok = SurveyExtent(points, options, pool, nullptr, &o.survey, &o.err);
  o.counts = points.counts();
  const LasCounts& c = o.counts;
  Require(c.kept + c.withheld + c.by_class + c.by_return + c.by_z == h.count, "every record counted once");
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (size_t{1} << 20)) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  LasFilter filter;
  if (size > 0) {
    filter.keep_withheld = (data[0] & 1) != 0;
    filter.returns = static_cast<LasFilter::Returns>((data[size - 1] >> 1) & 3);
  }
  const Outcome a = Read(bytes, false, 1, filter);
  const Outcome b = Read(bytes, true, 3, filter);
  Require(a.ok == b.ok && a.err == b.err, "the two readings agree on the outcome");
  if (a.ok) {
    const Extent& x = a.survey.extent;
    const Extent& y = b.survey.extent;
    Require(a.survey.records == b.survey.records && x.Xmin == y.Xmin && x.Xmax == y.Xmax && x.Ymin == y.Ymin &&
                x.Ymax == y.Ymax && x.Zmin == y.Zmin && x.Zmax == y.Zmax,
            "the two readings agree on the extent");
    Require(a.survey.records == a.counts.kept, "the records are the ones kept");
  }
  return 0;
}
