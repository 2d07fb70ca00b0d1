#include "front_ends/file_conversion.h"

#include "base/text_format.h"
#include "engine/conversion.h"
#include "engine/convert.h"
#include "front_ends/command_line_front_end.h"
#include "front_ends/result_paths.h"
#include "outputs/file_sink.h"
#include "outputs/output.h"
#include "platform/platform.h"
#include "points/gzip_text.h"

namespace qrs {

bool ConvertFile(const Options& o, const std::string& file, int threads, int64_t keep_bytes, bool bar_allowed,
                 std::ostream& out, std::ostream& errs, std::string* err) {
  Conversion c;
  c.logical_names = false;
  c.binning.lattice = o.cell.has_value() || o.align;
  c.binning.cell_size = o.cell.value_or(kCellSize);
  c.binning.align = o.align;
  c.binning.stat = o.cell_stat;
  c.binning.format = o.format;
  c.keep_bytes = keep_bytes;
  c.gzip = file.ends_with(".gz");
  if (c.gzip && !GzipAvailable()) {
    *err = Shown(file) + ": this build reads no compressed files (built without zlib); decompress it first";
    return false;
  }
  c.nomim1 = file;
  std::string why;
  if (!c.f1.Open(file, &why)) {
    *err = Shown(file) + ": cannot open the point file: " + why;
    return false;
  }
  FileStamp stamp;
  if (!c.f1.Stamp(&stamp, &why)) stamp.size = 0;
  c.request = RequestOf(o, threads);
  SetResultNames(c, ResultBase(o, file));
  if (!CreateOutputs(c, err)) {
    DiscardOutputs(c, err);
    return false;
  }
  bool bar = bar_allowed && !o.quiet && StderrIsTerminal();
  CommandLineFrontEnd fe(o, out, errs, Shown(file), c.gzip ? 0 : stamp.size, bar);
  c.request.progress = fe.StepBar();
  FileSink results;
  bool ok = ConvertFile(c, threads, fe, results, err);
  fe.Done();
  if (!ok) DiscardOutputs(c, err);
  return ok;
}

}  // namespace qrs
