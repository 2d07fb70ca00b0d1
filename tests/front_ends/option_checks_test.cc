/*
 * Checks how CheckOptions judges options that are already parsed. It either accepts them and fills
 * in the fields derived from their texts, such as the bounds and the column format, or refuses
 * them with status 2 and a message. The refusals go through ExpectUsageError, which compares the
 * whole message.
 */
#include "front_ends/option_checks.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "outputs/gis.h"

namespace qrs {
namespace {

Options WithFiles(std::vector<std::string> files) {
  Options o;
  o.files = std::move(files);
  return o;
}

// CheckOptions refuses `o` with status 2 and `message`.
void ExpectUsageError(Options o, const std::string& message) {
  // The status starts at 0, the value for success, so the 2 must come from CheckOptions. The
  // options are taken by value, so what the check writes into them does not reach the caller's
  // copy.
  int status = 0;
  std::string err;
  EXPECT_FALSE(CheckOptions(&o, &status, &err));
  EXPECT_EQ(status, 2);
  EXPECT_EQ(err, message);
}

TEST(OptionChecks, PlainFilesPass) {
  Options o = WithFiles({"a.xyz", "sub/b.xyz.gz"});
  int status = 0;
  std::string err;
  EXPECT_TRUE(CheckOptions(&o, &status, &err)) << err;
  EXPECT_FALSE(o.format.delimited);
}

TEST(OptionChecks, FilesNamed) {
  ExpectUsageError(WithFiles({"a.xyz", "-"}),
                   "-: a point file may be read twice, so it cannot come from standard input; name a file");
  Options o = WithFiles({"a.xyz", "b.xyz", "c.xyz"});
  // Strings, not literals, are assigned to the options: GCC 12 warns
  // falsely (-Wrestrict) of a literal assigned here.
  o.output = std::string("x");
  ExpectUsageError(o, "-o/--output names the results of one FILE; use --out-dir for 3 files");
}

TEST(OptionChecks, TwoFilesOfOneResult) {
  Options o = WithFiles({"t.xyz", "sub/t.xyz"});
  o.out_dir = std::string("d");
  ExpectUsageError(o, "sub/t.xyz and t.xyz would both write d/t_lidar_m4.*");
  // Without an output folder the results go beside the point files, and both names lose their
  // extensions, .xyz and .xyz.gz, to give the same base t.
  ExpectUsageError(WithFiles({"t.xyz", "t.xyz.gz"}), "t.xyz and t.xyz.gz would both write t_lidar_m4.*");
  ExpectUsageError(WithFiles({"t.CSV", "t.xyz"}), "t.CSV and t.xyz would both write t_lidar_m4.*");
}

TEST(OptionChecks, ExtentIsRead) {
  Options o = WithFiles({"t.xyz"});
  o.extent = std::string("431000,4582000,432000,4583000");
  o.bounded = true;
  int status = 0;
  std::string err;
  ASSERT_TRUE(CheckOptions(&o, &status, &err)) << err;
  EXPECT_EQ(o.bounds.west, 431000.0);
  EXPECT_EQ(o.bounds.north, 4583000.0);
  // The options already checked are used again with a new text alone. West now equals east, which
  // is refused because a grid of no width has no cells.
  o.extent = std::string("431000,4582000,431000,4583000");
  ExpectUsageError(o, "--extent \"431000,4582000,431000,4583000\": XMIN must be below XMAX and YMIN below YMAX");
}

TEST(OptionChecks, ColumnsAndKeepAreRead) {
  Options o = WithFiles({"e.csv"});
  o.columns = std::string("2,3,4");
  o.keep = std::string("5=2,9");
  int status = 0;
  std::string err;
  ASSERT_TRUE(CheckOptions(&o, &status, &err)) << err;
  EXPECT_TRUE(o.format.delimited);
  // Fields are numbered from 1 on the command line and from 0 in the format: --columns 2,3,4 gives
  // x 1 and z 3, and the 5 of --keep 5=2,9 gives 4. The values kept stay as texts.
  EXPECT_EQ(o.format.x, 1);
  EXPECT_EQ(o.format.z, 3);
  EXPECT_EQ(o.format.keep_field, 4);
  EXPECT_EQ(o.format.keep_values, (std::vector<std::string>{"2", "9"}));

  o = WithFiles({"e.csv"});
  o.columns = std::string("0,2,3");
  ExpectUsageError(o, "--columns 0,2,3: three field numbers from 1 are needed, as in 1,2,3");
}

TEST(OptionChecks, GisOptionsTogether) {
  Options o = WithFiles({"t.xyz"});
  o.formats = {"GTiff", "COG"};
  // This message is expected with or without GDAL, while the one for --fill below depends on the
  // build.
  ExpectUsageError(o, "--format: GTiff and COG both name BASE_lidar_m4.tif; choose one (a COG is a GeoTIFF)");
  o = WithFiles({"t.xyz"});
  o.fill = 10.0;
  // With GDAL the missing NODATA is the complaint; without it --fill is refused outright, whatever
  // else is given.
  if (GdalBuilt()) {
    ExpectUsageError(o, "--fill needs --nodata or --background, so that the empty cells are known");
  } else {
    ExpectUsageError(o, std::string("--fill: ") + kWithoutGdal +
                            "; this build writes the three raw files only (--nodata included)");
  }
}

}  // namespace
}  // namespace qrs
