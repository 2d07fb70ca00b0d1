/*
 * Runs ParseOptions on whole command lines and compares what the program would see: whether to go
 * on, the exit status, the options and the two output texts. Parse is the common way in, and it
 * writes to string streams so that messages can be compared exactly. A usage error stops with
 * status 2 and a message on the error stream, while --help stops with status 0 and leaves that
 * stream empty. Some tests pass the parsed options on to RequestOf to see which outputs they ask
 * for.
 */
#include "front_ends/options.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace qrs {
namespace {

// A command line parsed as `rastersmith args...`.
struct Parsed {
  // Starts as a stopped run with status -1, a value that neither help (0) nor a usage error (2)
  // gives, so a status that was not set shows up in the comparison.
  bool go_on = false;
  int status = -1;
  Options o;
  std::string out, err;
};

Parsed Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "rastersmith");
  std::vector<char*> argv;
  // The pointers lead into the strings of args, so args must be complete before this loop and
  // outlive the call. Inserting the program name later could move the strings and leave the
  // pointers dangling.
  for (std::string& a : args) argv.push_back(a.data());
  Parsed p;
  std::ostringstream out, err;
  p.go_on = ParseOptions(static_cast<int>(argv.size()), argv.data(), out, err, &p.o, &p.status);
  p.out = out.str();
  p.err = err.str();
  return p;
}

TEST(Options, UnitNamesStandForTheMenuAnswers) {
  const struct {
    const char* name;
    int32_t escala;
  } rows[] = {{"m", 0}, {"dm", 1}, {"cm", 2}, {"mm", 3}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Parsed p = Parse({"--unit", row.name, "t.xyz"});
    ASSERT_TRUE(p.go_on);
    EXPECT_EQ(p.o.escala, row.escala);
  }
  // Without --unit the answer is 0, the same as for m.
  Parsed p = Parse({"t.xyz"});
  ASSERT_TRUE(p.go_on);
  EXPECT_EQ(p.o.escala, 0);
}

TEST(Options, UnitsAreTakenByNameAlone) {
  // The 2 is what cm is stored as, yet it is refused: the numbers of the menu are not a second way
  // to name a unit.
  for (const char* unit : {"km", "2"}) {
    SCOPED_TRACE(unit);
    Parsed p = Parse({"--unit", unit, "t.xyz"});
    EXPECT_FALSE(p.go_on);
    EXPECT_EQ(p.status, 2);
    EXPECT_EQ(p.err, std::string("rastersmith: --unit: ") + unit +
                         " not in {m,dm,cm,mm}\nUsage: rastersmith [OPTIONS] FILE...\n"
                         "Run with --help for more information.\n");
  }
}

TEST(Options, UnitAndFormatNamesInAnyCase) {
  const struct {
    const char* unit;
    int32_t escala;
    const char* format;
    RasterFormat raster;
  } rows[] = {{"M", 0, "cog", RasterFormat::kCog}, {"Cm", 2, "gtiff", RasterFormat::kGTiff},
              {"MM", 3, "COG", RasterFormat::kCog}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.unit);
    Parsed p = Parse({"--unit", row.unit, "--format", std::string("RAW,") + row.format, "t.xyz"});
    ASSERT_TRUE(p.go_on) << p.err;
    EXPECT_EQ(p.o.escala, row.escala);
    // RAW in capitals must still set legacy, and the second format of the list sets the raster, so
    // both parts of one --format value are seen to count.
    OutputRequest r = RequestOf(p.o, 1);
    EXPECT_TRUE(r.legacy);
    EXPECT_EQ(r.raster, row.raster);
  }
}

TEST(Options, WholeNumbersAreDecimalWithLeadingZeros) {
  Parsed p = Parse({"--read-once", "010", "-j", "08", "t.xyz"});
  ASSERT_TRUE(p.go_on) << p.err;
  // Read as octal, 010 would be 8, and 08 would not be a number at all.
  EXPECT_EQ(p.o.read_once_mib, 10);  // not octal 8
  EXPECT_EQ(p.o.threads, 8);
}

TEST(Options, StatNamesStandForTheEngineStatistics) {
  const struct {
    const char* name;
    Stat stat;
  } rows[] = {{"last", Stat::kLast}, {"first", Stat::kFirst}, {"min", Stat::kMin},
              {"max", Stat::kMax},   {"mean", Stat::kMean},   {"count", Stat::kCount},
              {"range", Stat::kRange}, {"median", Stat::kMedian}, {"p1", Stat::kPercentile},
              {"p05", Stat::kPercentile}, {"p98", Stat::kPercentile}, {"p99", Stat::kPercentile}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Parsed p = Parse({"--stat", row.name, "t.xyz"});
    ASSERT_TRUE(p.go_on);
    EXPECT_EQ(p.o.cell_stat, row.stat);
    if (row.stat == Stat::kPercentile) {
      // The digits after the p are the percentage, so p05 gives 5 and p98 gives 98.
      EXPECT_EQ(p.o.stat_percent, std::stoi(row.name + 1));
    }
  }
  // Unknown names, and those whose values are not whole numbers, which
  // the 32-bit integer raster cannot hold.
  const std::string unknown = " not in {last,first,min,max,mean,count,range,median,pNN (NN 1 to 99)}";
  // These two names get a reason of their own, as they are known statistics that the raster cannot
  // hold, where the others are simply not in the list.
  const std::string not_whole = ": its values are not whole numbers, and the raster holds 32-bit integers";
  const std::pair<const char*, const std::string*> refused[] = {
      {"p0", &unknown},  {"p100", &unknown},   {"p", &unknown},         {"pNN", &unknown},
      {"p-5", &unknown}, {"P50", &unknown},    {"median ", &unknown},   {"stddev", &not_whole},
      {"density", &not_whole}};
  for (const auto& [name, why] : refused) {
    Parsed bad = Parse({"--stat", name, "t.xyz"});
    // The three results are compared as one tuple, so a failure shows them together. P50 is among
    // the refused names: the p must be small, unlike the names of units and formats.
    EXPECT_EQ(std::make_tuple(bad.go_on, bad.status, bad.err),
              std::make_tuple(false, 2,
                              "rastersmith: --stat: " + std::string(name) + *why +
                                  "\nUsage: rastersmith [OPTIONS] FILE...\nRun with --help for more information.\n"));
  }
  // A number is refused here as it is for --unit.
  Parsed p = Parse({"--stat", "3", "t.xyz"});
  EXPECT_FALSE(p.go_on);
  EXPECT_EQ(p.status, 2);
  EXPECT_EQ(p.err,
            "rastersmith: --stat: 3 not in {last,first,min,max,mean,count,range,median,pNN (NN 1 to 99)}\n"
            "Usage: rastersmith [OPTIONS] FILE...\n"
            "Run with --help for more information.\n");
}

TEST(Options, HelpShowsTheNamesAndDefaults) {
  Parsed p = Parse({"--help"});
  EXPECT_FALSE(p.go_on);
  EXPECT_EQ(p.status, 0);
  EXPECT_EQ(p.err, "");
  // The option with its names and default ends at column 28, so the description starts after two
  // blanks at column 30 on the same line.
  EXPECT_NE(p.out.find("  --unit UNIT:{m,dm,cm,mm}=m  unit of the raster's values: m, dm, cm or mm\n"),
            std::string::npos);
  // This one runs past the column where descriptions start, so the line ends straight after the
  // default.
  EXPECT_NE(p.out.find("  --stat STAT:{last,first,min,max,mean,count,range,median,pNN}=last\n"), std::string::npos);
}

TEST(Options, PixelSizeFollowsTheCellUnlessGiven) {
  const struct {
    std::vector<std::string> args;
    const char* pixel_size;
  } rows[] = {
      {{"t.xyz"}, "5"},
      {{"--cell", "3", "t.xyz"}, "3"},
      {{"--cell", "2.5", "t.xyz"}, "2.500000"},
      {{"--cell", "2.5", "--pixel-size", "7", "t.xyz"}, "7"},
  };
  // The pixel size is kept as text because its form matters later: with a decimal point it is
  // recorded as a decimal, without one as an integer. A cell of 3 gives "3", while 2.5 gives
  // "2.500000" with the six decimals of the default formatting. An explicit --pixel-size wins over
  // the cell.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.args.front());
    Parsed p = Parse(row.args);
    ASSERT_TRUE(p.go_on);
    EXPECT_EQ(p.o.pixel_size, row.pixel_size);
  }
}

TEST(Options, GridEdgesExtentAndRounding) {
  Parsed p = Parse({"t.xyz"});
  ASSERT_TRUE(p.go_on);
  EXPECT_FALSE(p.o.align_edges);
  EXPECT_FALSE(p.o.bounded);
  EXPECT_EQ(p.o.rounding, Rounding::kTruncate) << "as the dialogue";
  p = Parse({"--align-edges", "--extent", "1,2,3,4", "--round", "nearest", "t.xyz"});
  ASSERT_TRUE(p.go_on) << p.err;
  EXPECT_TRUE(p.o.align_edges);
  // --align-edges does not turn on --align as well; the two exclude each other, as the refused
  // rows show.
  EXPECT_FALSE(p.o.align);
  EXPECT_TRUE(p.o.bounded);
  EXPECT_EQ(p.o.extent, "1,2,3,4");
  EXPECT_EQ(p.o.rounding, Rounding::kNearest);
  p = Parse({"--round", "truncate", "t.xyz"});
  ASSERT_TRUE(p.go_on);
  EXPECT_EQ(p.o.rounding, Rounding::kTruncate);
  // The rule names are matched by case, so Nearest is refused although --unit and --format take
  // any case.
  const struct {
    std::vector<std::string> args;
    const char* err;
  } refused[] = {
      {{"--align", "--align-edges", "t.xyz"}, "--align excludes --align-edges\n"},
      {{"--round", "up", "t.xyz"}, "--round: up not in {truncate,nearest}\n"},
      {{"--round", "Nearest", "t.xyz"}, "--round: Nearest not in {truncate,nearest}\n"},
  };
  for (const auto& row : refused) {
    SCOPED_TRACE(row.args[1]);
    Parsed q = Parse(row.args);
    EXPECT_FALSE(q.go_on);
    EXPECT_EQ(q.status, 2);
    EXPECT_EQ(q.err, "rastersmith: " + std::string(row.err) +
                         "Usage: rastersmith [OPTIONS] FILE...\nRun with --help for more information.\n");
  }
}

TEST(Options, HelpSaysWhatOutputTakes) {
  Parsed p = Parse({"--help"});
  // The help is wrapped to the width of a terminal: its words are compared
  // with runs of white space taken as one blank.
  std::string words;
  // The first blank of a run is kept as one space and the rest are dropped, as words then already
  // ends in a space; blanks at the very start are dropped too. A line break followed by an indent
  // thus becomes one space, and a phrase is found wherever the help was wrapped.
  for (char c : p.out) {
    const bool blank = c == ' ' || c == '\n';
    if (!blank || (!words.empty() && words.back() != ' ')) words += blank ? ' ' : c;
  }
  EXPECT_NE(words.find("-o dem.tif gives dem_lidar_m4.tif"), std::string::npos) << p.out;
  EXPECT_NE(p.out.find("--align-edges"), std::string::npos);
  EXPECT_NE(p.out.find("--extent XMIN,YMIN,XMAX,YMAX"), std::string::npos);
  EXPECT_NE(p.out.find("--round RULE:{truncate,nearest}=truncate"), std::string::npos);
}

TEST(Options, RequestOfTheFormats) {
  Parsed p = Parse({"--format", "raw,COG", "--preview", "t.xyz"});
  ASSERT_TRUE(p.go_on);
  // The second argument is the number of threads and comes back unchanged in the request.
  OutputRequest r = RequestOf(p.o, 3);
  EXPECT_TRUE(r.legacy);
  EXPECT_EQ(r.raster, RasterFormat::kCog);
  EXPECT_TRUE(r.preview);
  EXPECT_EQ(r.threads, 3);

  p = Parse({"--format", "GTiff", "t.xyz"});
  ASSERT_TRUE(p.go_on);
  r = RequestOf(p.o, 1);
  // Naming GTiff alone leaves out the raw files; they are written when raw is in the list or, as
  // below, when no format is given.
  EXPECT_FALSE(r.legacy);
  EXPECT_EQ(r.raster, RasterFormat::kGTiff);

  p = Parse({"t.xyz"});
  ASSERT_TRUE(p.go_on);
  r = RequestOf(p.o, 1);
  EXPECT_TRUE(r.legacy);
  EXPECT_EQ(r.raster, RasterFormat::kNone);
}

}  // namespace
}  // namespace qrs
