/*
 * Turns the parsed options into a grid rule and carries one point file through to its results. The
 * file is opened, and a LAS header read, before any result file is created, so an input refused
 * early leaves nothing to remove. From CreateOutputs on, each failure goes through DiscardOutputs.
 * The RunRecord holds the source and the results, and the front end built on it reports while
 * ConvertRecord works.
 */
#include "front_ends/file_conversion.h"

#include <string>

#include "base/text_format.h"
#include "front_ends/command_line_front_end.h"
#include "front_ends/las_input.h"
#include "front_ends/las_options.h"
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
  // One of the four options is enough for a lattice; --align without --cell, say, takes kCellSize
  // as its cell.
  b.lattice = o.cell.has_value() || o.align || o.align_edges || o.bounded;
  b.cell_size = o.cell.value_or(kCellSize);
  b.align = o.align;
  b.align_edges = o.align_edges;
  b.bounded = o.bounded;
  b.bounds = o.bounds;
  b.stat = o.cell_stat;
  b.percent = o.stat_percent;
  b.format = o.format;
  return b;
}

// A delimited file read as whitespace-separated X Y Z fails at its first
// comma or semicolon: the message then says which option reads it.
void HintColumns(const Options& o, std::string* err) {
  constexpr const char* kNotNumber = ": not a number: \"";
  // The last occurrence is taken, and separators are looked for only behind its opening quote, so
  // a comma earlier in the message, as in a file name, brings no hint.
  const size_t at = err->rfind(kNotNumber);
  if (!o.columns.empty() || !o.keep.empty() || at == std::string::npos ||
      err->find_first_of(",;", at + std::char_traits<char>::length(kNotNumber)) == std::string::npos)
    return;
  *err += "; a file of delimited fields is read with --columns X,Y,Z (their numbers, as in --columns 1,2,3)";
}

SurfaceRule SurfaceOf(const Options& o) {
  SurfaceRule s;
  // A method other than "tin" or "idw" becomes binning; the text is not checked here.
  s.method = o.method == "tin" ? SurfaceMethod::kTin : o.method == "idw" ? SurfaceMethod::kIdw : SurfaceMethod::kBin;
  // An option not given becomes 0, which the surface code cannot tell from a 0 that was given.
  s.max_edge = o.max_edge.value_or(0.0);
  s.radius = o.radius.value_or(0.0);
  s.power = o.power;
  s.min_points = o.min_points;
  return s;
}

}  // namespace

GridRule RuleOf(const Options& o) {
  GridRule rule;
  rule.binning = BinningOf(o);
  rule.surface = SurfaceOf(o);
  rule.rounding = o.rounding;
  // For float32 the rounding asked for moves to float_rounding, and the whole-number rounding goes
  // back to nearest.
  if (o.type == "float32") {
    rule.float_cells = true;
    rule.float_unit = o.escala;
    rule.float_rounding = o.rounding;
    rule.rounding = Rounding::kNearest;
  }
  return rule;
}

void AskTallies(const Options& o, OutputRequest* request) {
  request->count_empty = !o.quiet && !o.nodata && !o.background;  // said only when not quiet
  request->count_range = o.cell_stat == Stat::kCount;
}

bool ConvertFile(const Options& o, const std::string& file, int threads, int64_t keep_bytes, bool bar_allowed,
                 std::ostream& out, std::ostream& errs, std::string* err) {
  RunRecord r;
  r.rule = RuleOf(o);
  r.keep_bytes = keep_bytes;
  // The name alone decides, and case counts: "a.xyz.gz" is taken as compressed, "a.xyz.GZ" is not.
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
  // A stamp that fails does not stop the run: the front end then gets size 0, as it does for
  // compressed input.
  if (!r.f1.Stamp(&stamp, &why)) stamp.size = 0;
  ResultSet& results = r.results;
  results.logical_names = false;
  results.source = file;
  // Filled before OpenLas, which writes the file's coordinate system and vertical unit into it;
  // filled afterwards, it would lose both.
  results.request = RequestOf(o, threads);
  // Owns the LasPoints that r.points only borrows, so it must live until ConvertRecord and the
  // counts line are done.
  LasInput las;
  if (!r.gzip && IsLasFile(r.f1)) {
    if (!OpenLas(o, r.f1, Shown(file), &results.request, &las, err)) return false;
    r.points = las.points.get();
    // Records of fixed size decode as fast as kept numbers are taken back:
    // none are kept unless --read-once asks.
    if (!o.read_once_mib) r.keep_bytes = 0;
    if (!o.quiet)
      for (const std::string& note : las.notes) errs << "rastersmith: " << note << "\n";
  } else if (FiltersLasFields(o)) {
    *err = Shown(file) + ": --keep class=, --drop, --returns and --z-range read the fields of LAS files, and this "
           "is not one (for a delimited text file, --keep COLUMN=V chooses its records)";
    return false;
  }
  SetResultNames(results, ResultBase(o, file));
  if (!CreateOutputs(results, err)) {
    DiscardOutputs(results, err);
    return false;
  }
  // -v says its steps on lines of their own, which a bar would overwrite.
  bool bar = bar_allowed && !o.quiet && !o.verbose && StderrIsTerminal();
  CommandLineFrontEnd fe(o, r, out, errs, Shown(file), r.gzip ? 0 : stamp.size, bar, bar ? StderrColumns() : 0);
  results.request.progress = fe.StepBar();
  AskTallies(o, &results.request);
  bool ok = ConvertRecord(r, threads, fe, err);
  if (ok && results.empty_cells > 0) fe.EmptyCells(results.empty_cells, r.grid.nb_lig * r.grid.nb_col);
  fe.Done();
  if (r.points != nullptr && !o.quiet) errs << "rastersmith: " << LasCountsLine(o, las, Shown(file)) << "\n";
  // DiscardOutputs is handed the same message, so the hint goes in first and stands right behind
  // the error it explains.
  if (!ok) HintColumns(o, err);
  if (!ok) DiscardOutputs(results, err);
  return ok;
}

}  // namespace qrs
