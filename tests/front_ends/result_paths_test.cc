/*
 * Checks how the names of the results follow from a point file and the options, and when existing
 * results count as current. ResultBase gives the common start of the names, from the point file
 * itself, from -o or from the output folder. TileFile adds the ending of the raster asked for, and
 * ResultIsCurrent looks for the files on disk.
 */
#include "front_ends/result_paths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "outputs/result_files.h"
#include "outputs/result_set.h"
#include "support/temp_drive.h"

namespace qrs {
namespace {

TEST(ResultPaths, BesideThePointFile) {
  Options o;
  const struct {
    const char* file;
    const char* base;
  } rows[] = {
      {"t.xyz", "t"},
      {"t.xyz.gz", "t"},
      {"t.txt", "t"},
      {"t.gz", "t"},
      {"export.csv", "export"},
      {"UP.XYZ", "UP"},
      {"t.Csv.GZ", "t"},
      {"t.las", "t"},
      {"t.tif", "t"},
      {"t.tiff", "t"},
      {"t.dat", "t.dat"},     // not a file of this program's
      {"t.xyz.xyz", "t.xyz"},  // one extension, after a .gz
      {"t.gz.gz", "t.gz"},
      {".gz", ".gz"},
      {"sub/.CSV", "sub/.CSV"},
      {"sub/t.xyz", "sub/t"},
      {"/data/tiles/t.xyz.gz", "/data/tiles/t"},
      {"a.b/t", "a.b/t"},
      {".xyz", ".xyz"},  // a name that is all extension keeps it
      {"sub/.xyz.gz", "sub/.xyz.gz"},
      {"t.XYZ", "t"},
      {"sub/t.las", "sub/t"},
      {".las", ".las"},
      {"t.las.gz", "t"},
#ifdef _WIN32
      {"c:\\survey\\t.xyz", "c:\\survey\\t"},
      {"c:t.xyz", "c:t"},
      {"\\\\server\\share\\t.xyz.gz", "\\\\server\\share\\t"},
#else
      {"back\\slash.xyz", "back\\slash"},
#endif
  };
  // No output or folder is set in o, so the folder of the point file stays in front of the base.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file);
    EXPECT_EQ(ResultBase(o, row.file), row.base);
  }
}

TEST(ResultPaths, OutputAndOutDir) {
  Options o;
  // Strings, not literals, are assigned to the options: GCC 12 warns
  // falsely (-Wrestrict) of a literal assigned here.
  o.output = std::string("dem/x");
  EXPECT_EQ(ResultBase(o, "sub/t.xyz"), "dem/x");
  // -o BASE leaves out the extensions of the files read or written, in its
  // name only.
  for (const char* out : {"dem.tif", "dem.TIF", "dem.raw", "dem.xyz.gz", "dem.vrt"}) {
    o.output = std::string(out);
    EXPECT_EQ(ResultBase(o, "sub/t.xyz"), "dem") << out;
  }
  // The folder keeps its .tif because just the last part of the path is trimmed, and .PNG is known
  // in any case.
  o.output = std::string("a.tif/dem.PNG");
  EXPECT_EQ(ResultBase(o, "t.xyz"), "a.tif/dem");
  // .v2 is not an extension the program reads or writes, so it stays part of the name.
  o.output = std::string("a.tif/dem.v2");
  EXPECT_EQ(ResultBase(o, "t.xyz"), "a.tif/dem.v2");
  // With no -o, the output folder decides the base and the point file's own folder is dropped:
  // sub/t.xyz gives d/t.
  o.output.clear();
  o.out_dir = std::string("d");
  EXPECT_EQ(ResultBase(o, "sub/t.xyz"), "d/t");
  // A separator already at the end is not doubled.
  o.out_dir = std::string("d/");
  EXPECT_EQ(ResultBase(o, "sub/t.xyz.gz"), "d/t");
#ifdef _WIN32
  o.out_dir = std::string("d\\");
  EXPECT_EQ(ResultBase(o, "c:\\sub\\t.xyz"), "d\\t");
  o.out_dir = std::string("e:\\out");
  EXPECT_EQ(ResultBase(o, "c:t.xyz"), "e:\\out/c:t");
#else
  o.out_dir = std::string("d\\");
  EXPECT_EQ(ResultBase(o, "t.xyz"), "d\\/t");
#endif
}

TEST(ResultPaths, TileOfTheMosaic) {
  Options o;
  OutputRequest r;
  // A request left at its defaults has the raw raster as its tile; with a COG asked for, the tile
  // is the .tif.
  EXPECT_EQ(TileFile(o, "sub/t.xyz", r), "sub/t_lidar_m4.raw");
  r.raster = RasterFormat::kCog;
  EXPECT_EQ(TileFile(o, "sub/t.xyz", r), "sub/t_lidar_m4.tif");
}

TEST(ResultPaths, ResultIsCurrentWhenEveryFileIsThere) {
  test_support::TempDrive drive("result-paths", "unused");
  ASSERT_TRUE(drive.ok());
  std::ofstream("t.xyz") << "100 200 1\n";
  OutputRequest request;
  // The point file exists but none of its results do, so there is work to do.
  EXPECT_FALSE(ResultIsCurrent("t.xyz", "t", request));
  ResultSet set;
  set.request = request;
  SetResultNames(set, "t");
  std::vector<std::string> names = ResultNames(set);
  ASSERT_FALSE(names.empty());
  // The names come from ResultNames, so the test follows whatever files the request stands for.
  // They are written after the point file and hold a single x, which is enough to count as
  // current.
  for (const std::string& name : names) std::ofstream(name) << "x";
  EXPECT_TRUE(ResultIsCurrent("t.xyz", "t", request));
  // One missing file is enough to make the whole set out of date.
  std::remove(names.front().c_str());
  EXPECT_FALSE(ResultIsCurrent("t.xyz", "t", request));
}

}  // namespace
}  // namespace qrs
