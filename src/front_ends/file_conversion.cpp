#include "front_ends/file_conversion.h"

#include "base/text_format.h"
#include "front_ends/command_line_front_end.h"
#include "front_ends/result_paths.h"
#include "front_ends/run_record.h"
#include "outputs/result_files.h"
#include "platform/platform.h"
#include "points/gzip_text.h"

namespace qrs {

namespace {

// How the records become cells: the dialogue's grid unless --cell,
// --align, --align-edges or --extent ask for a lattice.
Binning BinningOf(const Options& o) {
  Binning b;
  b.lattice = o.cell.has_value() || o.align || o.align_edges || o.bounded;
  b.cell_size = o.cell.value_or(kCellSize);
  b.align = o.align;
  b.align_edges = o.align_edges;
  b.bounded = o.bounded;
  b.bounds = o.bounds;
  b.stat = o.cell_stat;
  b.format = o.format;
  return b;
}

SurfaceRule SurfaceOf(const Options& o) {
  SurfaceRule s;
  s.method = o.method == "tin" ? SurfaceMethod::kTin : o.method == "idw" ? SurfaceMethod::kIdw : SurfaceMethod::kBin;
  s.max_edge = o.max_edge.value_or(0.0);
  s.radius = o.radius.value_or(0.0);
  s.power = o.power;
  s.min_points = o.min_points;
  return s;
}

}  // namespace

bool ConvertFile(const Options& o, const std::string& file, int threads, int64_t keep_bytes, bool bar_allowed,
                 std::ostream& out, std::ostream& errs, std::string* err) {
  RunRecord r;
  r.rule.binning = BinningOf(o);
  r.rule.surface = SurfaceOf(o);
  r.rule.rounding = o.rounding;
  r.keep_bytes = keep_bytes;
  r.gzip = file.ends_with(".gz");
  if (r.gzip && !GzipAvailable()) {
    *err = Shown(file) + ": this build reads no compressed files (built without zlib); decompress it first";
    return false;
  }
  r.nomim1 = file;
  std::string why;
  if (!r.f1.Open(file, &why)) {
    *err = Shown(file) + ": cannot open the point file: " + why;
    return false;
  }
  FileStamp stamp;
  if (!r.f1.Stamp(&stamp, &why)) stamp.size = 0;
  ResultSet& results = r.results;
  results.logical_names = false;
  results.source = file;
  results.request = RequestOf(o, threads);
  SetResultNames(results, ResultBase(o, file));
  if (!CreateOutputs(results, err)) {
    DiscardOutputs(results, err);
    return false;
  }
  bool bar = bar_allowed && !o.quiet && StderrIsTerminal();
  CommandLineFrontEnd fe(o, r, out, errs, Shown(file), r.gzip ? 0 : stamp.size, bar);
  results.request.progress = fe.StepBar();
  bool ok = ConvertRecord(r, threads, fe, err);
  fe.Done();
  if (!ok) DiscardOutputs(results, err);
  return ok;
}

}  // namespace qrs
