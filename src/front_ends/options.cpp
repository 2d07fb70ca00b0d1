/*
 * Declares the command line to CLI11, reads it into an Options and later turns that into the
 * request for the output files. ParseOptions has the Add functions bind the options to fields of
 * one Options; the parse then runs the validators and fills the fields, and ResolveNames derives
 * the values that depend on names or on whether an option was given. Validators judge one value at
 * a time, so rules between options are left to CheckOptions, apart from the pairs tied here with
 * excludes and needs. RequestOf relies on those checks having passed.
 */
#include "front_ends/options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>

#include "base/text_format.h"
#include "base/units.h"
#include "front_ends/help_format.h"
#include "front_ends/option_values.h"
#include "front_ends/result_paths.h"
#include "front_ends/usage_error.h"
#include "outputs/gis.h"

namespace qrs {

namespace {

// The names --unit takes, in the order of the unit menu's answers 0 to 3.
// CLI11's CheckedTransformer would turn them into those numbers itself, but
// it takes the numbers as well (--unit 2) and words its refusal otherwise
// ("Check km value in {m->0,...} OR {0,...} FAILED" for "km not in
// {m,dm,cm,mm}"), so IsMember checks the name and its number is looked up
// here once the line is read.
std::vector<std::string> UnitSymbols() {
  std::vector<std::string> symbols;
  for (const Unit& u : kUnits) symbols.push_back(u.symbol);
  return symbols;
}

// The names --stat takes: the engine's (ParseStat), pNN for any NN from 1
// to 99; those whose values are not whole numbers are refused, as the
// raster holds 32-bit integers.
std::string CheckStat(const std::string& name) {
  // The parsed statistic is dropped here, since this is a test of the name; ResolveNames parses
  // the same text again to keep the result.
  Stat s = Stat::kLast;
  if (!ParseStat(name, &s))
    return name + " not in {last,first,min,max,mean,count,range,median,pNN (NN 1 to 99)}";
  // A name the engine knows can still be refused, with a message that gives the reason rather than
  // the list of names.
  if (NeedsFloat(s))
    return name + ": its values are not whole numbers, and the raster holds 32-bit integers";
  return "";
}

// A check of option_values.h as CLI11 runs it, with no text of its own in
// --help. The value is kept as it was written, but for a whole number,
// which is given on in plain decimal (CLI11 would read 010 as octal).
CLI::Validator Valid(std::string (*check)(const std::string&)) {
  // CLI11 takes an empty string as a pass and any other as the refusal, which is the convention of
  // option_values.h, so the messages go through unchanged.
  return CLI::Validator([check](std::string& s) { return check(s); }, "");
}
CLI::Validator Decimal() {
  // The number itself is not wanted here: CLI11 converts the text to the field's type after the
  // check, so null is passed for the value.
  return CLI::Validator([](std::string& s) { return CheckDecimal(s, nullptr); }, "");
}
CLI::Validator DecimalAbove(double low) {
  // The bound is captured by value because the validator is run during the parse, long after this
  // function has returned.
  return CLI::Validator([low](std::string& s) { return CheckDecimalAbove(s, low); }, "");
}
CLI::Validator Whole(int64_t low, int64_t high) {
  return CLI::Validator(
      [low, high](std::string& s) {
        // The text is rewritten in place, so this validator has to be attached with transform:
        // check would run it on a copy and the rewriting would be lost. With transform, 010
        // becomes 10 before CLI11 converts it.
        int64_t v = 0;
        std::string why = CheckWhole(s, low, high, &v);
        if (why.empty()) s = FormatD(v);
        return why;
      },
      "");
}

// The point files and what the raster's cells hold.
void AddValueOptions(CLI::App& app, Options& o) {
  // A name without dashes makes this a positional argument. CLI11 refuses a line with no FILE
  // because of required; a FILE of "-" gets past the parse and is refused by CheckFiles.
  app.add_option("FILE", o.files,
                 "point files (.gz ones are decompressed as they are read; one that begins LASF is read as LAS "
                 "1.0 to 1.4); a file may be read twice, so none may be - (standard input)")
      ->required()
      ->type_name("");
  // With transform and ignore_case the text is replaced by the symbol's own spelling, so CM is
  // stored as cm. ResolveNames compares with == and would miss the unit if the user's spelling
  // were kept.
  app.add_option("--unit", o.unit, "unit of the raster's values: m, dm, cm or mm")
      ->transform(CLI::IsMember(UnitSymbols(), CLI::ignore_case))
      ->type_name("UNIT")
      ->capture_default_str();
  // Kept as text, not as a number, since 5 and 5.0 are recorded differently. Whether it agrees
  // with the cell size cannot be judged until --cell is known too, so that is done in
  // CheckOptions.
  app.add_option("--pixel-size", o.pixel_size,
                 "pixel size recorded in the descriptor: the cells' size (5, or --cell's SIZE), any other is "
                 "refused; a value with a decimal point is recorded as a decimal (5.0 -> 5.000000), one without "
                 "as an integer")
      ->check(Valid(CheckPixelSize))
      ->type_name("VALUE")
      ->capture_default_str();
  // The pointer is kept for --nodata below, which excludes this option: both set the value of an
  // empty cell. In CLI11 an exclusion works in both directions, so the order on the command line
  // does not matter. Whether the altitude fits a 32-bit cell depends on the unit and is tested by
  // CheckAltitude.
  auto* background = app.add_option("--background", o.background,
                                    "the files do not cover the whole area: empty cells take ALT metres, "
                                    "declared as NODATA (default: they cover it, and empty cells hold 0)")
                         ->check(Decimal())
                         ->type_name("ALT");
  app.add_option("--nodata", o.nodata,
                 "empty cells take VALUE metres, at the unit's scale like the altitudes, and every file declares "
                 "it as NODATA (the EHdr header too), the descriptor giving it as a background's; VALUE must lie "
                 "outside the altitudes of the records (default: empty cells hold 0 and nothing is declared)")
      ->check(Decimal())
      ->type_name("VALUE")
      ->excludes(background);
}

// Where the results go, and the grid and records of the point files.
void AddGridOptions(CLI::App& app, Options& o) {
  // An empty value is refused here because later code reads an empty output as "not given":
  // without this check, -o "" would be silently ignored. The same holds for the other text options
  // checked with CheckNotEmpty whose fields are tested with empty().
  auto* output = app.add_option("-o,--output", o.output,
                                "results BASE_lidar_m4.raw, .txt and .hdr (and .tif, .prj, .png as asked), for one "
                                "FILE: BASE is a path and a name without _lidar_m4, whose extension of a file this "
                                "program reads or writes (.xyz, .txt, .csv, .gz, .raw, .tif, ..., any case) is left "
                                "out, so -o dem.tif gives dem_lidar_m4.tif (default: beside the point file, named "
                                "after it without those extensions)")
                    ->check(Valid(CheckNotEmpty))
                    ->type_name("BASE");
  auto* out_dir = app.add_option("--out-dir", o.out_dir,
                                 "results DIR/<name>_lidar_m4.* for any number of FILEs (DIR made if missing, "
                                 "not its parent)")
                     ->check(Valid(CheckNotEmpty))
                     ->type_name("DIR");
  // Both options decide where results go, so a line may give one or the other. More than one FILE
  // with -o is refused later, by CheckFiles.
  output->excludes(out_dir);
  // The field stays unset when the option is absent, which ResolveNames and the pixel size check
  // use to tell the default grid from --cell 5. The bound is strict: 0 is refused with "0 is not
  // above 0".
  app.add_option("--cell", o.cell,
                 "cells of SIZE metres (default 5, the dialogue's); with --cell, --align, --align-edges or --extent, "
                 "cells are half-open (west and south edges in), so every record within the grid lands in exactly "
                 "one cell, and the pixel size recorded defaults to SIZE")
      ->check(DecimalAbove(0))
      ->type_name("SIZE");
  app.add_flag("--align", o.align,
               "line the grid up with the survey-wide lattice of the cell size: cell centres at whole multiples "
               "of SIZE, so that neighbouring tiles fit with no gap or overlap (default: centred on the extent's "
               "corner)");
  // The exclusion is by name, and CLI11 looks the name up at once, so --align has to be added
  // before this call.
  app.add_flag("--align-edges", o.align_edges,
               "line the grid up with cell edges at whole multiples of SIZE (as GDAL's -tap), as tiles cut at "
               "whole metres or kilometres need: each then holds whole cells, and a point on a tile's edge belongs "
               "to one tile alone; for points on a lattice, --align centres the cells on them instead")
      ->excludes("--align");
  // No validator is attached: the four numbers are read by ParseExtent in CheckOptions, once
  // ResolveNames has noted that the option was given.
  app.add_option("--extent", o.extent,
                 "the grid's outer edges, in metres (as GDAL's -te): cells of SIZE from the west and north edges, "
                 "or with --align or --align-edges the cells of that lattice that meet the extent; records beyond "
                 "it are not placed (counted, not an error)")
      ->type_name("XMIN,YMIN,XMAX,YMAX");
  // This is a check without ignore_case, so Nearest is refused. ResolveNames counts on it: there,
  // whatever is not exactly "nearest" means truncate.
  app.add_option("--round", o.round,
                 "how an altitude times the unit's factor becomes a cell value: truncate (toward zero, as the "
                 "dialogue does) or nearest (the exact product rounded half away from zero, so that 520.51 m is "
                 "52051 cm, not 52050); for the records, their range, --nodata and --background alike")
      ->check(CLI::IsMember({"truncate", "nearest"}))
      ->type_name("RULE")
      ->capture_default_str();
  app.add_option("--stat", o.stat,
                 "what a cell holds when several records fall in it: last or first (in the file), min, max, mean "
                 "(of the scaled values, rounded half away from zero) or count (how many), range (max less min), "
                 "median (the middle value, or the mean of the two middle ones rounded half away from zero) or "
                 "pNN (the NN-th percentile of nearest rank, NN 1 to 99: the ceil(NN n / 100)-th lowest of n "
                 "values); a cell with none holds 0, or the background")
      ->check(CLI::Validator([](std::string& s) { return CheckStat(s); },
                             "{last,first,min,max,mean,count,range,median,pNN}"))
      ->type_name("STAT")
      ->capture_default_str();
  // The parse makes sure there is some text; the field numbers are read by CheckOptions, which
  // writes them into the format.
  app.add_option("--columns", o.columns,
                 "the point file has one record a line, with fields split at commas, semicolons, tabs or runs of "
                 "blanks, as lidar software exports them; X,Y,Z are the numbers of the fields (from 1) that hold "
                 "them, as in 1,2,3; a first line that is not numbers is a header, skipped")
      ->check(Valid(CheckNotEmpty))
      ->type_name("X,Y,Z");
  // The two forms, COLUMN=V and class=V, are told apart in CheckOptions, where KeepsClasses
  // decides whether ParseKeep is to read the text.
  app.add_option("--keep", o.keep,
                 "of a file of one record a line, only the lines whose field COLUMN holds one of the values count, "
                 "as in 5=2 for ground points (class 2) in the fifth field; implies --columns 1,2,3 unless given; of a "
                 "LAS file, class=V[,V...] keeps only the records of those ASPRS classes, as in class=2,9")
      ->check(Valid(CheckNotEmpty))
      ->type_name("COLUMN=V[,V...]");
}

// Which records of a LAS file are read.
void AddLasOptions(CLI::App& app, Options& o) {
  app.add_flag("--keep-withheld", o.keep_withheld,
               "of a LAS file, read the records flagged withheld too (default: they are dropped, and the count "
               "said)");
  app.add_option("--drop", o.drop, "of a LAS file, drop the records of these ASPRS classes, as in class=7,18 (noise)")
      ->type_name("class=V[,V...]");
  // The spelling must match exactly, as the text is stored just as it was typed.
  app.add_option("--returns", o.returns,
                 "of a LAS file, read only the first, the last or the single returns of each pulse (default: all)")
      ->check(CLI::IsMember({"first", "last", "single", "all"}))
      ->type_name("WHICH");
  app.add_option("--z-range", o.z_range,
                 "of a LAS file, read only the records whose altitude lies from MIN to MAX (in the file's unit)")
      ->type_name("MIN,MAX");
}

// How the run uses the machine and what it says.
void AddRunOptions(CLI::App& app, Options& o) {
  // The upper bound of 2^30 MiB is 2^50 bytes, so the amount still fits a 64-bit integer when
  // counted in bytes. Zero is a valid value here, unlike for --memory, and is not the same as
  // leaving the option out.
  app.add_option("--read-once", o.read_once_mib,
                 "memory (MiB) for the numbers of a point file between its two readings, so that it is read once "
                 "(about 12 MiB a million records; a .gz file is then inflated once); the part of a file beyond it "
                 "is read twice, and 0 reads the whole file twice (default: a quarter of the memory available, under "
                 "the address-space, data and cgroup limits too, at most 2048, shared by the small files of a "
                 "batch; 0 for LAS files); when memory for them cannot be had, the rest is read twice")
      ->transform(Whole(0, int64_t{1} << 30))
      ->type_name("MIB");
  // The upper bound keeps the value within an int. At that bound CheckWhole names no range: a
  // larger number is told "is too large", and 0 is told "is below 1".
  app.add_option("-j,--threads", o.threads,
                 "threads for the passes, at most 8 a usable core (default: the cores this process may use); "
                 "when the system gives fewer, the run goes on with those it gives")
      ->transform(Whole(1, INT_MAX))
      ->type_name("N");
  auto* quiet = app.add_flag("-q,--quiet", o.quiet, "print nothing but errors, records left in no cell and the batch summary");
  app.add_flag("-v,--verbose", o.verbose,
               "say on standard error each step of a file's conversion with its time, and the GDAL calls made")
      ->excludes(quiet);
}

// The GIS files, written through GDAL.
void AddGisOptions(CLI::App& app, Options& o) {
  // The text is split at commas before the transform, so each part is matched alone: RAW,cog is
  // stored as raw and COG, the spellings RequestOf and CheckGis compare with. GTiff and COG
  // together get through the parse and are refused by CheckGis, since they name the same .tif.
  app.add_option("--format", o.formats,
                 "what to write: raw (the three files above), GTiff (BASE_lidar_m4.tif: Int32 in tiles, DEFLATE, "
                 "with its scale to metres, NODATA, CRS and statistics) or COG (the same .tif as a Cloud "
                 "Optimized GeoTIFF, with overviews); GTiff or COG is written instead of the three files, "
                 "add raw to have both: --format raw,COG (default: raw)")
      ->delimiter(',')
      ->transform(CLI::IsMember({"raw", "GTiff", "COG"}, CLI::ignore_case))
      ->type_name("FORMAT[,FORMAT]");
  app.add_option("--srs", o.srs,
                 "the coordinate system, as GDAL takes it (EPSG:25830, a WKT, a PROJ string): set in the GeoTIFF "
                 "and written beside the EHdr header as BASE_lidar_m4.prj (ESRI WKT)")
      ->check(Valid(CheckNotEmpty))
      ->type_name("SRS");
  app.add_option("--vrt", o.vrt,
                 "also write NAME.vrt, a GDAL mosaic of every tile converted or skipped (their GeoTIFFs, or "
                 "else their .raw); tiles off the lattice of the first one are left out and reported")
      ->check(Valid(CheckNotEmpty))
      ->type_name("NAME.vrt");
  // Zero is refused, which leaves 0 free to mean "no fill" in the request RequestOf builds.
  app.add_option("--fill", o.fill,
                 "empty cells within DISTANCE metres of data are filled by GDAL's inverse-distance fill after the "
                 "second pass; cells still empty keep NODATA (needs --nodata or --background, and GDAL)")
      ->check(DecimalAbove(0))
      ->type_name("DISTANCE");
  app.add_option("--subtract", o.subtract,
                 "subtract from each cell the cell of DTM, a GeoTIFF of the same grid, CRS and unit as this "
                 "program writes it (a ground model, say: the result is heights above it); a cell empty in "
                 "either is empty (needs --nodata or --background, and GDAL)")
      ->check(Valid(CheckNotEmpty))
      ->type_name("DTM");
  // Stored in lower case whatever was typed, because CheckGis and CheckSurface look for exactly
  // "float32" when they refuse the combinations that are written as Int32 alone.
  app.add_option("--type", o.type,
                 "the cells of the raster and the GeoTIFF: int32 (the unit's whole values, default) or float32 "
                 "(IEEE little-endian, so said in the EHdr header: each cell the float nearest to its value in the "
                 "unit, from the altitudes to the millimetre; not with --stat count)")
      ->transform(CLI::IsMember({"int32", "float32"}, CLI::ignore_case))
      ->type_name("TYPE");
  // The lower-case name matters twice: CheckGis compares it with "lerc", and RequestOf turns it
  // into capitals for the output. Unset means that the request keeps its own default.
  app.add_option("--compress", o.compress,
                 "the compression of the GTiff or COG: deflate, zstd, lzw, lerc or none (default: deflate), with "
                 "the horizontal predictor for deflate, zstd and lzw")
      ->transform(CLI::IsMember({"deflate", "zstd", "lzw", "lerc", "none"}, CLI::ignore_case))
      ->type_name("METHOD");
  // A negative number passes this check; CheckGis refuses it, as it does the option without
  // --compress lerc.
  app.add_option("--lerc-max-error", o.lerc_max_error,
                 "with --compress lerc: the largest error LERC may make, in the cells' unit (default 0: lossless)")
      ->check(Decimal())
      ->type_name("ERROR");
  // The name is looked up when needs is called, so --fill must already have been added above.
  app.add_flag("--fill-interior", o.fill_interior,
               "with --fill: only the holes enclosed by data are filled, the empty cells connected to the grid's "
               "border (side by side) keep NODATA, so that the outside of the survey is not grown")
      ->needs("--fill");
  app.add_flag("--preview", o.preview,
               "also write BASE_lidar_m4.png, a hillshade over a colour ramp of altitude of at most 1024 pixels "
               "on its longest side, with a legend and a scale bar, and its world file BASE_lidar_m4.pgw; with "
               "--vrt NAME.vrt, NAME.png and NAME.pgw of the mosaic too");
}

// The cells from a surface through the records instead of their bins.
void AddSurfaceOptions(CLI::App& app, Options& o) {
  // The transform stores the lower-case name, on which CheckSurface relies to decide which of the
  // options below go with the method.
  app.add_option("--method", o.method,
                 "what a cell holds: bin (the records that fall in it, by --stat), tin (the altitude at its centre "
                 "of the Delaunay triangulation of the records placed in the grid, linear in each triangle; points "
                 "of equal X and Y are one vertex, the lowest) or idw (the inverse-distance weighted mean of the "
                 "records within --radius of its centre)")
      ->transform(CLI::IsMember({"bin", "tin", "idw"}, CLI::ignore_case))
      ->type_name("METHOD")
      ->capture_default_str();
  app.add_option("--max-edge", o.max_edge,
                 "with --method tin: cells in a triangle with an edge longer than LENGTH metres stay empty, so that "
                 "lakes and the outside of a survey are not bridged (default: no limit, every cell within the hull "
                 "of the points, as a plain linear interpolation gives)")
      ->check(DecimalAbove(0))
      ->type_name("LENGTH");
  // Decimal lets 0 and negative numbers through, here and for --power; CheckSurface then asks for
  // a radius above 0 and a power of 0 or more.
  app.add_option("--radius", o.radius,
                 "with --method idw: the records within R metres of a cell's centre count (default: the cell size "
                 "times the square root of 2)")
      ->check(Decimal())
      ->type_name("R");
  app.add_option("--power", o.power, "with --method idw: weights of 1 / distance^P")
      ->check(Decimal())
      ->type_name("P")
      ->capture_default_str();
  app.add_option("--min-points", o.min_points,
                 "with --method idw: a cell with fewer than N records within the radius stays empty")
      ->transform(Whole(1, INT32_MAX))
      ->type_name("N")
      ->capture_default_str();
}

// A whole survey cut into a lattice of tiles.
void AddSurveyOptions(CLI::App& app, Options& o) {
  app.add_option("--tile-size", o.tile_size,
                 "a survey: the records of every FILE, in the order given, cut into square tiles of SIZE metres "
                 "(edges at whole multiples of SIZE, cells of --cell aligned on them), each written as "
                 "DIR/<x>_<y>_lidar_m4.* (x, y: its south-west corner) with --out-dir DIR, and a mosaic "
                 "DIR/survey.vrt (or --vrt)")
      ->check(DecimalAbove(0))
      ->type_name("SIZE");
  // At the 24 bytes a record given in the help, 1 MiB holds 43690 records. Zero is refused, as the
  // least value is 1.
  app.add_option("--memory", o.memory_mib,
                 "with --tile-size, memory (MiB) for the records of the tiles gathered at once (24 bytes a record); "
                 "a tile larger than that is gathered alone (default: a quarter of the memory available, at most "
                 "2048)")
      ->transform(Whole(1, int64_t{1} << 30))
      ->type_name("MIB");
  // Any text that is not empty passes the parse, so the form I/N is not yet assured when
  // ParseOptions returns.
  app.add_option("--tiles", o.tiles,
                 "with --tile-size, convert only part I of N of the lattice's tiles (south to north, west to east, "
                 "in N runs of consecutive tiles) and write no mosaic, so that N machines share a survey")
      ->check(Valid(CheckNotEmpty))
      ->type_name("I/N");
}

// --skip-existing, --version and the text under the options.
void AddBatchOptions(CLI::App& app, Options& o) {
  app.add_flag("--skip-existing", o.skip_existing,
               "leave alone a file whose results exist, complete, newer than it and made with the options of "
               "this run that shape them (recorded beside them in BASE_lidar_m4.options), so that an "
               "interrupted batch is resumed by running the same command again");
  // CLI11 ends the parse with an exception of exit code 0 when this flag is met, which
  // ParseOptions turns into status 0. GdalDescription is called just for a build that has GDAL.
  app.set_version_flag("--version", std::string("rastersmith 1.0 (") +
                                        (GdalBuilt() ? "with " + GdalDescription() : std::string(kWithoutGdal)) +
                                        ")");
  app.footer(
      "Exit status: 0 when every file was converted (or skipped), 1 when one failed (the others are still "
      "converted; nothing of a failed file is left), 2 for a usage error, 130, 143 or 129 when interrupted by "
      "SIGINT, SIGTERM or SIGHUP (the files of the run are removed).\n" +
      (GdalBuilt() ? "This build writes GIS files with " + GdalDescription() + "."
                   : std::string("This build: ") + kWithoutGdal +
                         ", so --format GTiff and COG, --srs, --vrt, --preview, --fill and --subtract are refused (status 2)."));
}

// What the names read stand for.
void ResolveNames(const CLI::App& app, Options& o) {
  // The index in kUnits is the number the rest of the program uses for the unit: --unit CM was
  // stored as cm, the third symbol, and gives 2.
  for (int32_t k = 0; k < kUnitCount; ++k)
    if (o.unit == kUnits[k].symbol) o.escala = k;
  ParseStat(o.stat, &o.cell_stat, &o.stat_percent);  // CheckStat took only known names
  o.rounding = o.round == "nearest" ? Rounding::kNearest : Rounding::kTruncate;
  // The count, not the text, tells whether the option was given, so even an empty --extent reaches
  // ParseExtent and is not passed over.
  o.bounded = app.count("--extent") > 0;  // read by CheckOptions
  // The field has a default text, so its content cannot show whether the user gave it. When it was
  // not given, the size follows --cell: 2 and 2.0 both become the integer 2, while 0.5 goes
  // through FormatLf. The limit of INT32_MAX comes before the cast, so a huge size is never cast
  // to an integer. Without --cell the default stands.
  o.pixel_size_given = app.count("--pixel-size") > 0;
  // The pixel size recorded is the cell size, as an integer when it is one.
  if (o.cell && app.count("--pixel-size") == 0)
    o.pixel_size = *o.cell == std::floor(*o.cell) && *o.cell <= INT32_MAX ? FormatD(static_cast<int64_t>(*o.cell))
                                                                         : FormatLf(*o.cell);
}

// A usage error as the program says it (usage_error.h); for an option it
// does not know, the nearest of its own.
std::string UsageError(const CLI::App& app, const CLI::ParseError& e) {
  // ExtrasError means that arguments were left over. The first that begins with a dash is taken as
  // the mistyped option; if none does, CLI11's own message is used.
  if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr)
    for (const std::string& given : app.remaining())
      if (given.starts_with("-")) {
        // CLI11 returns the names without their dashes, which are put back so that they compare
        // with the text as typed. FILE has neither a long nor a short name and so is never
        // suggested.
        std::vector<std::string> names;
        for (const CLI::Option* opt : app.get_options()) {
          for (const std::string& n : opt->get_lnames()) names.push_back("--" + n);
          for (const std::string& n : opt->get_snames()) names.push_back("-" + n);
        }
        return UsageErrorText(given + ": no such option", NearestOption(given, names));
      }
  return UsageErrorText(e.what(), "");
}

}  // namespace

// False means that the run ends here with *status, which is 0 after --help or --version and so not
// always an error. On true *status is left untouched. The app holds references to the fields of
// *o, so *o must outlive the parse, and after false it may be partly filled.
bool ParseOptions(int argc, char** argv, std::ostream& out, std::ostream& err, Options* o, int* status) {
  CLI::App app{
      "Converts lidar point files (plain-text X Y Z: UTM easting, northing and altitude in metres, on a 5 m "
      "lattice; or LAS) into raster elevation models: FILE_lidar_m4.raw (32-bit signed little-endian cells, north line "
      "first), .txt (the descriptor) and .hdr (an EHdr header for GDAL and QGIS).\n"
      "Run with no argument, it asks its questions at the console instead.",
      "rastersmith"};
  // The help text is made when app.exit runs, so the formatter has to be in place before the
  // parse.
  app.formatter(std::make_shared<HelpFormatter>());
  AddValueOptions(app, *o);
  AddGridOptions(app, *o);
  AddLasOptions(app, *o);
  AddRunOptions(app, *o);
  AddGisOptions(app, *o);
  AddSurfaceOptions(app, *o);
  AddBatchOptions(app, *o);
  AddSurveyOptions(app, *o);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version end here too, with status 0; a bad use with 2.
    if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
      // For an exit code of 0 CLI11 prints the help or the version on the first stream, so asking
      // for them writes to out and not to err.
      app.exit(e, out, err);
      *status = 0;
    } else {
      err << UsageError(app, e);
      *status = 2;
    }
    return false;
  }
  // Done after a successful parse, since it needs both the final texts and the counts of the
  // options given.
  ResolveNames(app, *o);
  return true;
}

// Expects options that CheckOptions has accepted. The thread count is the caller's argument and
// o.threads is not read, so the caller decides how many threads the request gets.
OutputRequest RequestOf(const Options& o, int threads) {
  OutputRequest r;
  if (!o.formats.empty()) {
    // Once formats are named, the three raw files are written if raw is among them: COG alone
    // gives legacy false, raw,COG gives legacy true with kCog. With no --format the request's
    // defaults stand. If GTiff and COG were both present the last would win, which CheckGis rules
    // out.
    r.legacy = false;
    for (const std::string& f : o.formats) {
      if (f == "raw") r.legacy = true;
      if (f == "GTiff") r.raster = RasterFormat::kGTiff;
      if (f == "COG") r.raster = RasterFormat::kCog;
    }
  }
  r.srs = o.srs;
  r.preview = o.preview;
  // Zero stands for "not given", as --fill takes distances above 0.
  r.fill_m = o.fill.value_or(0.0);
  // The record is made just for a run with --skip-existing; otherwise the field keeps its default.
  if (o.skip_existing) r.options_record = OptionsRecord(o);
  r.subtract = o.subtract;
  if (o.compress) {
    r.compress = *o.compress;
    // The cast to unsigned char is needed because std::toupper is undefined for a negative char.
    // The name deflate becomes DEFLATE.
    std::transform(r.compress.begin(), r.compress.end(), r.compress.begin(), [](unsigned char c) {
      return static_cast<char>(std::toupper(c));
    });
  }
  // Zero, the default, asks LERC for no error at all, so leaving the option out and giving 0 come
  // to the same.
  r.lerc_max_error = o.lerc_max_error.value_or(0.0);
  r.fill_interior = o.fill_interior;
  r.threads = threads;
  return r;
}

}  // namespace qrs
