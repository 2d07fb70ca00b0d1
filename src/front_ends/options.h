// The options of the command line, `rastersmith [OPTIONS] FILE...`: their
// definitions for CLI11 (options.cpp, with the --help text) and the record
// they are read into.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/binning.h"
#include "engine/output_request.h"
#include "points/las_points.h"
#include "points/record_format.h"

namespace qrs {

struct Options {
  std::vector<std::string> files;
  std::string unit = "m";
  int32_t escala = 0;  // the unit, as the unit menu's 0 to 3
  std::string pixel_size = "5";
  bool pixel_size_given = false;  // --pixel-size given, not taken from the cells
  std::optional<double> background;
  std::string output;
  std::string out_dir;
  int threads = 0;
  bool quiet = false;
  bool verbose = false;  // -v: the steps, their times and GDAL's calls
  bool skip_existing = false;
  std::optional<double> cell;
  bool align = false;
  bool align_edges = false;
  std::string extent;  // --extent XMIN,YMIN,XMAX,YMAX, as given
  bool bounded = false;  // --extent given: the grid's outer edges are `bounds`
  GridBounds bounds;
  std::string round = "truncate";
  Rounding rounding = Rounding::kTruncate;  // the rule named by `round`
  std::string stat = "last";
  Stat cell_stat = Stat::kLast;  // the statistic named by `stat`
  int stat_percent = 0;          // NN of --stat pNN
  std::string columns;
  std::string keep;
  RecordFormat format;  // from columns and keep (option_checks.h)
  std::optional<int64_t> read_once_mib;
  // The GIS files (gis.h).
  std::vector<std::string> formats;  // raw, GTiff, COG
  std::string srs;
  std::optional<double> nodata;
  std::string vrt;
  bool preview = false;
  std::optional<double> fill;
  // The records of LAS files read (las_options.h): --keep class=...,
  // --drop, --returns, --z-range, --keep-withheld.
  bool keep_withheld = false;
  std::string drop;
  std::string returns = "all";
  std::string z_range;
  LasFilter las_filter;  // from them and from --keep class=...
  std::string subtract;  // --subtract DTM
  std::optional<std::string> compress;  // deflate, zstd, lzw, lerc, none
  std::optional<double> lerc_max_error;
  std::string type = "int32";  // of the cells: int32, float32
  // The cells from a surface (surface_rule.h): --method and its options.
  std::string method = "bin";
  std::optional<double> max_edge;
  std::optional<double> radius;
  double power = 1.0;
  int64_t min_points = 1;
  bool fill_interior = false;
  // A survey (survey.h): tiles of tile_size metres, at most memory_mib of
  // records in flight, the part `tiles` (I/N) of the lattice.
  std::optional<double> tile_size;
  std::optional<int64_t> memory_mib;
  std::string tiles;
};

// Reads `argv` into *o. False when the run ends here, *status then being
// the exit status: 0 after --help or --version (printed to `out`), 2 for
// a usage error (said on `err`).
bool ParseOptions(int argc, char** argv, std::ostream& out, std::ostream& err, Options* o, int* status);

// The files asked for by --format, --srs and --preview.
OutputRequest RequestOf(const Options& o, int threads);

}  // namespace qrs
