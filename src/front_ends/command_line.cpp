#include "front_ends/command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <climits>
#include <cstdint>
#include <mutex>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "engine/binning.h"
#include "engine/conversion.h"
#include "outputs/gis.h"
#include "engine/grid.h"
#include "points/gzip_text.h"
#include "points/number_scan.h"
#include "base/numeric.h"
#include "outputs/output.h"
#include "outputs/file_sink.h"
#include "points/record_format.h"
#include "platform/platform.h"
#include "front_ends/report.h"
#include "base/text_format.h"
#include "engine/convert.h"
#include "base/units.h"

namespace qrs {

namespace {

struct Options {
  std::vector<std::string> files;
  std::string unit = "m";
  std::string pixel_size = "5";
  std::optional<double> background;
  std::string output;
  std::string out_dir;
  int threads = 0;
  bool quiet = false;
  bool skip_existing = false;
  std::optional<double> cell;
  bool align = false;
  std::string stat = "last";
  std::string columns;
  std::string keep;
  RecordFormat format;  // from columns and keep
  std::optional<int64_t> read_once_mib;
  // The GIS files (gis.h).
  std::vector<std::string> formats;  // raw, GTiff, COG
  std::string srs;
  std::optional<double> nodata;
  std::string vrt;
  bool preview = false;
  std::optional<double> fill;
};

// The files asked for by --format, --srs and --preview.
OutputRequest RequestOf(const Options& o, int threads) {
  OutputRequest r;
  if (!o.formats.empty()) {
    r.legacy = false;
    for (const std::string& f : o.formats) {
      if (f == "raw") r.legacy = true;
      if (f == "GTiff") r.raster = RasterFormat::kGTiff;
      if (f == "COG") r.raster = RasterFormat::kCog;
    }
  }
  r.srs = o.srs;
  r.preview = o.preview;
  r.fill_m = o.fill.value_or(0.0);
  r.threads = threads;
  return r;
}

const char* const kUnits[] = {"m", "dm", "cm", "mm"};  // as the unit menu's 0 to 3

// In a batch, files smaller than this are converted several at once, a
// thread each, so that small tiles keep every core busy: 64 tiles of
// 1000 x 1000 points took 1.3 s so, against 3.2 s one after the other with
// all the threads (bench/run_batch_bench.sh). Larger files go one after the
// other with all the threads.
constexpr int64_t kSmallFileBytes = int64_t{64} << 20;

bool EndsWith(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// Where a point file's results go: -o BASE, DIR/<name> with --out-dir, or
// beside the point file, <name> being its file name without .xyz or .xyz.gz.
std::string ResultBase(const Options& o, const std::string& file) {
  if (!o.output.empty()) return o.output;
  size_t slash = file.find_last_of(kPathSeparators);
  std::string folder = slash == std::string::npos ? "" : file.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
  for (const char* ext : {".xyz.gz", ".xyz"})
    if (EndsWith(name, ext) && name.size() > std::string(ext).size()) {
      name.resize(name.size() - std::string(ext).size());
      break;
    }
  if (o.out_dir.empty()) return folder + name;
  std::string dir = o.out_dir;
  if (dir.find_last_of(kPathSeparators) != dir.size() - 1) dir += '/';
  return dir + name;
}

// A complete result newer than its point file: every file asked for (the
// raster, the descriptor and the header by default), each no older than the
// point file, the last one put in place (the header) no older than any.
bool ResultIsCurrent(const std::string& file, const std::string& base, const OutputRequest& request) {
  Conversion c;
  c.request = request;
  SetResultNames(c, base);
  std::vector<std::string> names = ResultNames(c);
  FileStamp in, last;
  if (!StampOf(file, &in) || names.empty() || !StampOf(names.back(), &last)) return false;
  for (const std::string& name : names) {
    FileStamp s;
    if (!StampOf(name, &s) || s.mtime_ns < in.mtime_ns || last.mtime_ns < s.mtime_ns) return false;
  }
  return true;
}

// A progress bar on standard error, one line per file, redrawn in place:
// which pass, the share of the file's bytes read, records a second and the
// time left.
class ProgressBar : public Progress, public StepProgress {
 public:
  ProgressBar(std::ostream& err, const std::string& label) : err_(err), label_(label) {}

  // `file_bytes` is the size of the text, or 0 when it is not known (a
  // compressed file): the bar then shows the text read so far.
  void Start(int pass, int64_t file_bytes) {
    pass_ = pass;
    file_bytes_ = file_bytes;
    start_ = std::chrono::steady_clock::now();
    Reached(0, 0);
  }

  void Reached(int64_t records, int64_t bytes) override {
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    std::string line = "\r" + label_ + "  pass " + std::to_string(pass_) + "/2  ";
    double share = 0;
    if (file_bytes_ > 0) {
      share = std::min(1.0, static_cast<double>(bytes) / static_cast<double>(file_bytes_));
      int width = 24, done = static_cast<int>(share * width);
      line += "[" + std::string(static_cast<size_t>(done), '#') +
              std::string(static_cast<size_t>(width - done), ' ') + "] " +
              std::to_string(static_cast<int>(share * 100)) + "%";
    } else {
      line += FormatD(bytes >> 20) + " MiB of text";
    }
    if (seconds > 0.2 && records > 0) {
      line += "  " + FormatD(static_cast<int64_t>(static_cast<double>(records) / seconds)) + " records/s";
      if (share > 0) line += "  " + FormatD(static_cast<int64_t>(seconds * (1 - share) / share + 0.5)) + " s left";
    }
    line += "   ";
    err_ << line << std::flush;
  }

  // A step of GDAL's: its name and how much of it is done.
  void StepReached(const char* step, double share) override {
    int width = 24, done = static_cast<int>(share * width);
    err_ << "\r" << label_ << "  " << step << "  [" << std::string(static_cast<size_t>(done), '#')
         << std::string(static_cast<size_t>(width - done), ' ') << "] " << static_cast<int>(share * 100)
         << "%                              " << std::flush;
  }

  void End() { err_ << "\n" << std::flush; }

 private:
  std::ostream& err_;
  std::string label_;
  int pass_ = 1;
  int64_t file_bytes_ = 1;
  std::chrono::steady_clock::time_point start_;
};

// The answers of the command line, given to the conversion as the dialogue
// would give them, and its report: the dialogue's console lines (unless
// quiet), with a progress bar in place of the record lines on a terminal.
class CommandLineFrontEnd : public FrontEnd {
 public:
  CommandLineFrontEnd(const Options& o, std::ostream& out, std::ostream& err, const std::string& label,
                      int64_t file_bytes, bool bar)
      : o_(o), out_(out), err_(err), label_(label), report_(out), bar_(err, label), file_bytes_(file_bytes),
        use_bar_(bar) {}

  bool AskUnit(Conversion& c, std::string*) override {
    for (int32_t k = 0; k < 4; ++k)
      if (o_.unit == kUnits[k]) c.escala = k;
    return true;
  }

  bool AskPixelSize(Conversion& c, std::string* err) override {
    const std::string& v = o_.pixel_size;
    if (v.find('.') != std::string::npos) {
      c.type_val = 0;
      c.flag = 1;
      return ParseValue(v, &c.dpix_size, err);
    }
    c.type_val = 1;
    c.flag = 0;
    double d = 0;
    if (!ParseValue(v, &d, err)) return false;
    if (!(d >= INT32_MIN && d <= INT32_MAX) || d != static_cast<double>(static_cast<int32_t>(d))) {
      *err = "--pixel-size " + Shown(v) + ": not a whole number of 32 bits";
      return false;
    }
    c.pix_size = static_cast<int32_t>(d);
    return true;
  }

  bool AskCoverage(Conversion& c, std::string* err) override {
    if (o_.nodata) return SetNodata(c, *o_.nodata, err);
    if (!o_.background) {
      c.archivo_completo = 0;
      return true;
    }
    c.archivo_completo = 1;
    c.dalti_fondo = *o_.background;
    int64_t scaled = 0;
    if (!ScaleAltitude(c.dalti_fondo, c.coef, &scaled) || !FitsInt32(scaled)) {
      *err = "--background " + FormatLf(c.dalti_fondo) + ": does not fit in a 32-bit raster value in " +
             UnitName(c.escala);
      return false;
    }
    c.alti_fondo = static_cast<int32_t>(scaled);
    return true;
  }

  StepProgress* StepBar() { return use_bar_ ? &bar_ : nullptr; }

  Progress* PassProgress() override {
    if (use_bar_) return &bar_;
    return report_lines() ? &report_ : nullptr;
  }
  void SurveyStarts() override {
    if (use_bar_) bar_.Start(1, file_bytes_);
    if (report_lines()) report_.SurveyStarts();
  }
  void Surveyed(const Conversion& c) override {
    if (report_lines()) report_.Surveyed(c);
  }
  void CornerLaidOut(Corner corner) override {
    if (report_lines()) report_.CornerLaidOut(corner);
  }
  void SecondPassStarts(int64_t records) override {
    if (use_bar_) bar_.Start(2, file_bytes_);
    if (report_lines()) report_.SecondPassStarts(records);
  }
  void LinesRead(const LineCounts& lines) override {
    if (o_.quiet) return;
    if (use_bar_) err_ << "\n";
    if (lines.header) err_ << "rastersmith: " << label_ << ": its first line is a header, skipped\n";
    if (o_.format.keep_field >= 0)
      err_ << "rastersmith: " << label_ << ": " << lines.kept << " records kept, " << lines.dropped
           << " lines skipped by --keep " << o_.keep << "\n";
  }
  void NotPlaced(int64_t records) override {
    if (report_lines()) report_.NotPlaced(records);
  }
  void Done() {
    if (use_bar_) bar_.End();
    if (report_lines()) out_ << "\n" << std::flush;
  }

 private:
  // The dialogue's report lines: not with a bar, which takes their place on
  // a terminal, nor when quiet.
  bool report_lines() const { return !use_bar_ && !o_.quiet; }

  static bool ParseValue(const std::string& v, double* d, std::string* err) {
    NumberScan r = v.empty() ? NumberScan{v.data(), ScanCode::kNotNumber}
                             : ParseNumber(v.data(), v.data() + v.size(), d);
    if (r.code == ScanCode::kOk && r.ptr == v.data() + v.size()) return true;
    *err = "--pixel-size " + Shown(v) + ": not a number";
    return false;
  }

  // --nodata: the file is taken to cover the area, as by default, and its
  // empty cells hold the value, which every file declares. The conversion
  // fills the grid with it before the second pass (or, with a statistic,
  // the cells no record reached after it). A record of that very
  // altitude would be taken for an empty cell: the value must lie outside
  // the altitudes of the records, which the first pass has measured.
  static bool SetNodata(Conversion& c, double value, std::string* err) {
    c.archivo_completo = 0;
    int64_t scaled = 0, lo = 0, hi = 0;
    if (!ScaleAltitude(value, c.coef, &scaled) || !FitsInt32(scaled)) {
      *err = "--nodata " + FormatLf(value) + ": does not fit in a 32-bit raster value in " + UnitName(c.escala);
      return false;
    }
    ScaleAltitude(c.Zmin, c.coef, &lo);  // both fit: checked after the unit
    ScaleAltitude(c.Zmax, c.coef, &hi);
    if (scaled >= lo && scaled <= hi) {
      *err = Shown(c.nomim1) + ": --nodata " + FormatLf(value) + " lies within the altitudes of the records (" +
             FormatLf(c.Zmin) + " to " + FormatLf(c.Zmax) +
             " m), so a cell holding it could not be told from an empty one; choose a value outside them";
      return false;
    }
    c.request.has_nodata = true;
    c.request.nodata_m = value;
    c.request.nodata = static_cast<int32_t>(scaled);
    return true;
  }

  const Options& o_;
  std::ostream& out_;
  std::ostream& err_;
  std::string label_;
  ConsoleReport report_;
  ProgressBar bar_;
  int64_t file_bytes_;
  bool use_bar_;
};

// Converts one point file; on failure *err says why and nothing of this
// conversion is left.
bool ConvertFile(const Options& o, const std::string& file, int threads, int64_t keep_bytes, bool bar_allowed,
                 std::ostream& out, std::ostream& errs, std::string* err) {
  Conversion c;
  c.logical_names = false;
  c.binning.lattice = o.cell.has_value() || o.align;
  c.binning.cell_size = o.cell.value_or(kCellSize);
  c.binning.align = o.align;
  ParseStat(o.stat, &c.binning.stat);  // the parser took only known names
  c.binning.format = o.format;
  c.keep_bytes = keep_bytes;
  c.gzip = EndsWith(file, ".gz");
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

// The file of a tile that goes into the mosaic: its GeoTIFF, or else its
// EHdr raster.
std::string TileFile(const Options& o, const std::string& file, const OutputRequest& request) {
  std::string base = ResultBase(o, file);
  return base + (request.raster != RasterFormat::kNone ? "_lidar_m4.tif" : "_lidar_m4.raw");
}

// --vrt: the mosaic of `tiles`, written aside and put in place. Tiles left
// out are said on `errs`; false when any was, or the mosaic failed.
bool WriteMosaic(const Options& o, const std::vector<std::string>& tiles, std::ostream& errs) {
  std::string why;
  OutputFile vrt;
  std::vector<std::string> left_out;
  double scale = 1.0 / UnitCoef([&o] {
    int32_t k = 0;
    for (int32_t u = 0; u < 4; ++u)
      if (o.unit == kUnits[u]) k = u;
    return k;
  }());
  ProgressBar bar(errs, Shown(o.vrt));
  bool use_bar = !o.quiet && StderrIsTerminal();
  bool ok = vrt.Create(o.vrt, &why) && vrt.HandOver(&why);
  if (!ok) why = Shown(o.vrt) + ": cannot create the mosaic: " + why;
  ok = ok && BuildMosaic(vrt, tiles, scale, use_bar ? &bar : nullptr, &left_out, &why);
  if (use_bar) bar.End();
  if (ok && (!vrt.Publish(&why) || !SyncFolderOf(o.vrt, &why))) {
    ok = false;
    why = Shown(o.vrt) + ": cannot put the mosaic in place: " + why;
  }
  if (!ok) {
    std::string discard;
    vrt.Discard(&discard);
    errs << "rastersmith: " << why << "\n";
    return false;
  }
  for (const std::string& l : left_out) errs << "rastersmith: left out of the mosaic: " << l << "\n";
  if (!o.quiet)
    errs << "rastersmith: " << Shown(o.vrt) << ": a mosaic of " << tiles.size() - left_out.size() << " tile"
         << (tiles.size() - left_out.size() == 1 ? "" : "s") << "\n";
  return left_out.empty();
}

}  // namespace

int RunCommandLine(int argc, char** argv, std::ostream& out, std::ostream& err) {
  Options o;
  CLI::App app{
      "Converts lidar point files (plain-text X Y Z: UTM easting, northing and altitude in metres, on a 5 m "
      "lattice) into raster elevation models: FILE_lidar_m4.raw (32-bit signed little-endian cells, north line "
      "first), .txt (the descriptor) and .hdr (an EHdr header for GDAL and QGIS).\n"
      "Run with no argument, it asks its questions at the console instead.",
      "rastersmith"};
  app.add_option("FILE", o.files,
                 "point files (.gz ones are decompressed as they are read); a file may be read twice, so none may "
                 "be - (standard input)")
      ->required()
      ->type_name("");
  app.add_option("--unit", o.unit, "unit of the raster's values: m, dm, cm or mm")
      ->check(CLI::IsMember({"m", "dm", "cm", "mm"}))
      ->type_name("UNIT")
      ->capture_default_str();
  app.add_option("--pixel-size", o.pixel_size,
                 "pixel size recorded in the descriptor: a value with a decimal point is recorded as a decimal "
                 "(2.5 -> 2.500000), one without as an integer; the grid spacing is 5 m whatever it says")
      ->type_name("VALUE")
      ->capture_default_str();
  auto* background = app.add_option("--background", o.background,
                                    "the files do not cover the whole area: empty cells take ALT metres, "
                                    "declared as NODATA (default: they cover it, and empty cells hold 0)")
                         ->type_name("ALT");
  app.add_option("--nodata", o.nodata,
                 "empty cells take VALUE metres, at the unit's scale like the altitudes, and every file declares "
                 "it as NODATA (the EHdr header too), the file being taken to cover the area; VALUE must lie "
                 "outside the altitudes of the records (default: empty cells hold 0 and nothing is declared)")
      ->type_name("VALUE")
      ->excludes(background);
  auto* output = app.add_option("-o,--output", o.output,
                                "results BASE_lidar_m4.raw, .txt and .hdr, for one FILE "
                                "(default: beside the point file, named after it without .xyz or .xyz.gz)")
                    ->type_name("BASE");
  auto* out_dir = app.add_option("--out-dir", o.out_dir, "results DIR/<name>_lidar_m4.* for any number of FILEs")
                     ->type_name("DIR");
  output->excludes(out_dir);
  app.add_option("--cell", o.cell,
                 "cells of SIZE metres (default 5, the dialogue's); with --cell or --align, cells are half-open "
                 "(west and south edges in), so every record lands in exactly one cell, and the pixel size "
                 "recorded defaults to SIZE")
      ->check(CLI::PositiveNumber)
      ->type_name("SIZE");
  app.add_flag("--align", o.align,
               "line the grid up with the survey-wide lattice of the cell size: cell centres at whole multiples "
               "of SIZE, so that neighbouring tiles fit with no gap or overlap (default: centred on the extent's "
               "corner)");
  app.add_option("--stat", o.stat,
                 "what a cell holds when several records fall in it: last or first (in the file), min, max, mean "
                 "(of the scaled values, rounded half away from zero) or count (how many); a cell with none holds "
                 "0, or the background")
      ->check(CLI::IsMember({"last", "first", "min", "max", "mean", "count"}))
      ->type_name("STAT")
      ->capture_default_str();
  app.add_option("--columns", o.columns,
                 "the point file has one record a line, with fields split at commas, semicolons, tabs or runs of "
                 "blanks, as lidar software exports them; X,Y,Z are the numbers of the fields (from 1) that hold "
                 "them, as in 1,2,3; a first line that is not numbers is a header, skipped")
      ->type_name("X,Y,Z");
  app.add_option("--keep", o.keep,
                 "of a file of one record a line, only the lines whose field COLUMN holds one of the values count, "
                 "as in 5=2 for ground points (class 2) in the fifth field; implies --columns 1,2,3 unless given")
      ->type_name("COLUMN=V[,V...]");
  app.add_option("--read-once", o.read_once_mib,
                 "memory (MiB) for the numbers of a point file between its two readings, so that it is read once "
                 "(about 12 MiB a million records; a .gz file is then inflated once); the part of a file beyond it "
                 "is read twice, and 0 reads the whole file twice (default: a quarter of the memory available, at "
                 "most 2048, shared by the small files of a batch)")
      ->check(CLI::Range(int64_t{0}, int64_t{1} << 30))
      ->type_name("MIB");
  app.add_option("-j,--threads", o.threads, "threads for the passes (default: the cores this process may use)")
      ->check(CLI::PositiveNumber)
      ->type_name("N");
  app.add_flag("-q,--quiet", o.quiet, "print nothing but errors and the batch summary");
  app.add_option("--format", o.formats,
                 "what to write: raw (the three files above), GTiff (BASE_lidar_m4.tif: Int32 in tiles, DEFLATE, "
                 "with its scale to metres, NODATA, CRS and statistics) or COG (the same .tif as a Cloud "
                 "Optimized GeoTIFF, with overviews); GTiff or COG is written instead of the three files, "
                 "add raw to have both: --format raw,COG (default: raw)")
      ->delimiter(',')
      ->check(CLI::IsMember({"raw", "GTiff", "COG"}))
      ->type_name("FORMAT[,FORMAT]");
  app.add_option("--srs", o.srs,
                 "the coordinate system, as GDAL takes it (EPSG:25830, a WKT, a PROJ string): set in the GeoTIFF "
                 "and written beside the EHdr header as BASE_lidar_m4.prj (ESRI WKT)")
      ->type_name("SRS");
  app.add_option("--vrt", o.vrt,
                 "also write NAME.vrt, a GDAL mosaic of every tile converted or skipped (their GeoTIFFs, or "
                 "else their .raw); tiles off the lattice of the first one are left out and reported")
      ->type_name("NAME.vrt");
  app.add_option("--fill", o.fill,
                 "empty cells within DISTANCE metres of data are filled by GDAL's inverse-distance fill after the "
                 "second pass; cells still empty keep NODATA (needs --nodata or --background, and GDAL)")
      ->check(CLI::PositiveNumber)
      ->type_name("DISTANCE");
  app.add_flag("--preview", o.preview,
               "also write BASE_lidar_m4.png, a hillshade of at most 1024 pixels on its longest side");
  app.add_flag("--skip-existing", o.skip_existing,
               "leave alone a file whose three results exist, complete and newer than it, so that an "
               "interrupted batch is resumed by running the same command again");
  app.set_version_flag("--version", std::string("rastersmith 1.0 (") +
                                        (GdalBuilt() ? "with " + GdalDescription() : std::string(kWithoutGdal)) +
                                        ")");
  app.footer(
      "Exit status: 0 when every file was converted (or skipped), 1 when one failed (the others are still "
      "converted; nothing of a failed file is left), 2 for a usage error, 130, 143 or 129 when interrupted by "
      "SIGINT, SIGTERM or SIGHUP (the files of the run are removed).\n" +
      (GdalBuilt() ? "This build writes GIS files with " + GdalDescription() + "."
                   : std::string("This build: ") + kWithoutGdal +
                         ", so --format GTiff and COG, --srs, --vrt, --preview and --fill are refused (status 2)."));
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version end here too, with status 0; a bad use with 2.
    return app.exit(e, out, err) == 0 ? 0 : 2;
  }
  for (const std::string& file : o.files)
    if (file == "-") {
      err << "rastersmith: -: a point file may be read twice, so it cannot come from standard input; name a file\n";
      return 2;
    }
  if (!o.output.empty() && o.files.size() > 1) {
    err << "rastersmith: -o/--output names the results of one FILE; use --out-dir for " << o.files.size()
        << " files\n";
    return 2;
  }
  // The pixel size recorded is the cell size, as an integer when it is one.
  if (o.cell && app.count("--pixel-size") == 0)
    o.pixel_size = *o.cell == std::floor(*o.cell) && *o.cell <= INT32_MAX ? FormatD(static_cast<int64_t>(*o.cell))
                                                                         : FormatLf(*o.cell);
  std::string why;
  if ((!o.columns.empty() && !ParseColumns(o.columns, &o.format, &why)) ||
      (!o.keep.empty() && !ParseKeep(o.keep, &o.format, &why))) {
    err << "rastersmith: " << why << "\n";
    return 2;
  }
  if (std::count(o.formats.begin(), o.formats.end(), "GTiff") + std::count(o.formats.begin(), o.formats.end(), "COG") > 1) {
    err << "rastersmith: --format: GTiff and COG both name BASE_lidar_m4.tif; choose one (a COG is a GeoTIFF)\n";
    return 2;
  }
  const char* gdal_option = !o.srs.empty() ? "--srs" : !o.vrt.empty() ? "--vrt" : o.preview ? "--preview"
                            : o.fill                                                   ? "--fill"
                                                                                       : nullptr;
  for (const std::string& f : o.formats)
    if (f != "raw") gdal_option = "--format";
  if (gdal_option != nullptr && !GdalBuilt()) {
    err << "rastersmith: " << gdal_option << ": " << kWithoutGdal
        << "; this build writes the three raw files only (--nodata included)\n";
    return 2;
  }
  if (o.fill && !o.nodata && !o.background) {
    err << "rastersmith: --fill needs --nodata or --background, so that the empty cells are known\n";
    return 2;
  }
  // GDAL is loaded once it is known to be needed, before any file is
  // converted: a module that cannot be loaded fails the run at once.
  if (gdal_option != nullptr && !GisReady(&why)) {
    err << "rastersmith: " << why << "\n";
    return 1;
  }
  std::string srs_error;
  if (!o.srs.empty() && !CheckSrs(o.srs, &srs_error)) {
    err << "rastersmith: " << srs_error << "\n";
    return 2;
  }
  int threads = o.threads > 0 ? o.threads : UsableCores();
  const OutputRequest request = RequestOf(o, threads);
  std::vector<std::string> tiles;  // for --vrt

  // Two point files of one name in a batch would write one result.
  std::vector<std::pair<std::string, std::string>> bases;
  for (const std::string& file : o.files) bases.push_back({ResultBase(o, file), file});
  std::sort(bases.begin(), bases.end());
  for (size_t k = 1; k < bases.size(); ++k)
    if (bases[k].first == bases[k - 1].first) {
      err << "rastersmith: " << Shown(bases[k - 1].second) << " and " << Shown(bases[k].second)
          << " would both write " << Shown(bases[k].first) << "_lidar_m4.*\n";
      return 2;
    }

  // Each file, in the order given; small files of a batch are left for
  // several at once.
  enum class State { kLeft, kSkipped, kConverted, kFailed };
  std::vector<State> state(o.files.size(), State::kLeft);
  std::vector<std::string> reason(o.files.size());
  std::vector<size_t> small;
  // The memory for the numbers kept between the readings of a file; the
  // small files share it.
  const int64_t keep_bytes = o.read_once_mib ? *o.read_once_mib << 20 : DefaultKeepBytes();
  for (size_t k = 0; k < o.files.size(); ++k) {
    const std::string& file = o.files[k];
    if (o.skip_existing && ResultIsCurrent(file, ResultBase(o, file), request)) {
      state[k] = State::kSkipped;
      if (!o.quiet) err << "rastersmith: " << Shown(file) << ": its results are up to date, skipped\n";
      continue;
    }
    FileStamp stamp;
    if (o.files.size() > 1 && threads > 1 && StampOf(file, &stamp) && stamp.size < kSmallFileBytes) {
      small.push_back(k);
      continue;
    }
    bool ok = false;
    try {
      ok = ConvertFile(o, file, threads, keep_bytes, true, out, err, &reason[k]);
    } catch (const std::exception& e) {  // out of memory, say: the other files go on
      reason[k] = Shown(file) + ": " + (dynamic_cast<const std::bad_alloc*>(&e) ? "out of memory" : e.what());
    }
    state[k] = ok ? State::kConverted : State::kFailed;
    if (!ok) err << "rastersmith: " << reason[k] << "\n";
  }
  // Small files several at once, one thread each; what each says is
  // printed whole when it is done.
  // At most kMaxJobs at once: each holds a few of the temporary files the
  // program can keep track of for removal on interrupt.
  constexpr size_t kMaxJobs = 32;
  const size_t job_count = std::min({small.size(), static_cast<size_t>(threads), kMaxJobs});
  const int64_t small_keep_bytes = keep_bytes / static_cast<int64_t>(std::max<size_t>(job_count, 1));
  std::mutex mu;
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t q = next++; q < small.size(); q = next++) {
      size_t k = small[q];
      std::ostringstream file_out, file_err;
      std::string file_why;
      bool ok = false;
      try {
        ok = ConvertFile(o, o.files[k], 1, small_keep_bytes, false, file_out, file_err, &file_why);
      } catch (const std::exception& e) {
        file_why = Shown(o.files[k]) + ": " + (dynamic_cast<const std::bad_alloc*>(&e) ? "out of memory" : e.what());
      }
      std::lock_guard<std::mutex> lock(mu);
      out << file_out.str() << std::flush;
      err << file_err.str();
      state[k] = ok ? State::kConverted : State::kFailed;
      reason[k] = file_why;
      if (!ok) err << "rastersmith: " << file_why << "\n";
    }
  };
  std::vector<std::thread> jobs;
  for (size_t j = 1; j < job_count; ++j) {
    try {
      jobs.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the others take the files
    }
  }
  work();
  for (std::thread& t : jobs) t.join();

  int converted = static_cast<int>(std::count(state.begin(), state.end(), State::kConverted));
  int skipped = static_cast<int>(std::count(state.begin(), state.end(), State::kSkipped));
  std::vector<std::string> failures;
  for (size_t k = 0; k < o.files.size(); ++k) {
    if (state[k] == State::kFailed)
      failures.push_back(reason[k]);
    else
      tiles.push_back(TileFile(o, o.files[k], request));
  }
  if (o.files.size() > 1) {
    err << "rastersmith: " << converted << " of " << o.files.size() << " converted";
    if (skipped > 0) err << ", " << skipped << " skipped as up to date";
    if (!failures.empty()) {
      err << ", " << failures.size() << " failed:\n";
      for (const std::string& f : failures) err << "  " << f << "\n";
    } else {
      err << "\n";
    }
  }
  bool mosaic = true;
  if (!o.vrt.empty()) mosaic = tiles.empty() ? false : WriteMosaic(o, tiles, err);
  if (!o.vrt.empty() && tiles.empty()) err << "rastersmith: " << Shown(o.vrt) << ": no tile was converted\n";
  return failures.empty() && mosaic ? 0 : 1;
}

}  // namespace qrs
