/*
 * Lends one run's open point file, rule and grid to ConvertFile, with a sink over its results and
 * answers that lasts for this call.
 */
#include "front_ends/run_record.h"

#include "base/text_format.h"
#include "outputs/file_sink.h"

namespace qrs {

bool ConvertRecord(RunRecord& r, int threads, FrontEnd& fe, std::string* err) {
  FileSink results(r.results, r.answers);
  PointInput in;
  in.file = &r.f1;
  in.name = Shown(r.nomim1);
  in.keep_bytes = r.keep_bytes;
  in.points = r.points;
  return ConvertFile(r.rule, r.grid, in, r.gzip, threads, fe, results, err);
}

}  // namespace qrs
