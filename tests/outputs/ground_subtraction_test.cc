/*
 * Checks that SubtractGround turns surface altitudes into heights above a ground raster, working
 * in place on the grid's cells. The tests share one small grid and a ground raster that matches
 * it. One follows the arithmetic cell by cell; the other two alter the inputs row by row and
 * expect an exact message. A refusal must leave the grid as it was, so those two compare it with a
 * copy taken before the call.
 */
#include "outputs/ground_subtraction.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qrs {
namespace {

// A grid of 3 columns and 2 lines of 2 m cells at (1000, 5000), in cm.
struct Fixture {
  std::vector<int32_t> top = {500, -9999, 700, 800, 900, INT32_MAX};
  // These pointers aim into top's own storage and cells is built from them, so the members must
  // stay in this order. Resizing top or copying the fixture would leave pointers to the old
  // storage.
  int32_t* rows[2] = {top.data(), top.data() + 3};
  GisCells cells{rows, 2, 3};
  GisGeometry g{1000.0, 5000.0, 2.0};

  static GisRaster Ground() {
    GisRaster r;
    r.lines = 2;
    r.columns = 3;
    r.bands = 1;
    r.type = std::string("Int32");
    // GDAL's order: west edge, cell width, 0, north edge, 0, and a cell height that is negative
    // because lines run southward.
    const double t[6] = {1000.0, 2.0, 0.0, 5000.0, 0.0, -2.0};
    std::copy(t, t + 6, r.transform);
    r.has_nodata = true;
    // The ground marks empty cells with -1 and the grid with -9999, so each side has to be tested
    // against its own value.
    r.nodata = -1.0;
    r.scale = 0.01;
    r.unit_type = std::string("m");
    r.has_srs = true;
    r.srs_name = std::string("ETRS89 / UTM zone 30N");
    r.same_srs = true;
    r.cells = {100, 100, -1, 300, -400, 0};
    return r;
  }
};

TEST(SubtractGround, HeightsAboveTheGroundAndEmptyWhereEitherIs) {
  Fixture f;
  f.top[5] = 1000;
  std::string err;
  ASSERT_TRUE(SubtractGround(Fixture::Ground(), "dtm.tif", f.cells, f.g, 100.0, -9999, "EPSG:25830", &err)) << err;
  // 500 - 100 = 400 and 900 - -400 = 1300. The second cell is empty in the grid, the third only in
  // the ground; both end as the grid's -9999.
  EXPECT_EQ(f.top, (std::vector<int32_t>{400, -9999, -9999, 500, 1300, 1000}));
}

TEST(SubtractGround, ARasterOfAnotherGridIsRefusedNamingTheDifference) {
  const std::string head = "--subtract dtm.tif: not a raster of this grid: ";
  const struct {
    std::function<void(GisRaster&)> change;
    std::string why;
  } rows[] = {
      {[](GisRaster& r) { r.bands = 0; }, "it has no band"},
      {[](GisRaster& r) { r.type = "Float32"; }, "its cells are Float32, not the 32-bit integers this program writes"},
      {[](GisRaster& r) { r.columns = 4; }, "4 x 2 cells, the grid 3 x 2 (columns x lines)"},
      {[](GisRaster& r) { r.transform[0] = 1001.0; },
       "upper-left corner 1001, 5000 and cells of 2 m, the grid's upper-left corner 1000, 5000 and cells of 2 m"},
      {[](GisRaster& r) { r.transform[1] = 1.0, r.transform[5] = -1.0; },
       "upper-left corner 1000, 5000 and cells of 1 m, the grid's upper-left corner 1000, 5000 and cells of 2 m"},
      {[](GisRaster& r) { r.transform[2] = 0.5; }, "its cells are not square and north up"},
      {[](GisRaster& r) { r.unit_type = ""; }, "its values are not altitudes in metres (unit type \"\")"},
      {[](GisRaster& r) { r.scale = 1.0; }, "its values are in m, the grid's in cm"},
      {[](GisRaster& r) { r.scale = 0.25; }, "its values are in units of 0.25 m, the grid's in cm"},
      {[](GisRaster& r) { r.same_srs = false; },
       "its CRS is ETRS89 / UTM zone 30N, the grid's EPSG:25830"},
      {[](GisRaster& r) { r.same_srs = false, r.has_srs = false; }, "it has no CRS, the grid's EPSG:25830"},
  };
  for (const auto& row : rows) {
    Fixture f;
    const std::vector<int32_t> before = f.top;
    // Each row alters a fresh matching raster, so no change carries over to the next row's
    // message.
    GisRaster ground = Fixture::Ground();
    row.change(ground);
    std::string err;
    EXPECT_FALSE(SubtractGround(ground, "dtm.tif", f.cells, f.g, 100.0, -9999, "EPSG:25830", &err));
    EXPECT_EQ(err, std::string(head).append(row.why));
    EXPECT_EQ(f.top, before) << "nothing changed";
  }
}

TEST(SubtractGround, AHeightPast32BitsOrOnTheNodataValueIsRefusedWithNothingChanged) {
  const struct {
    int32_t top, ground;
    std::string why;
  } rows[] = {
      {INT32_MAX, -400, "line 2, column 2: the height 2147483647 - -400 = 2147484047 does not fit in a 32-bit raster value"},
      {-9000, 999, "line 2, column 2: the height -9000 - 999 = -9999 is the NODATA value"},
  };
  for (const auto& row : rows) {
    Fixture f;
    f.top[4] = row.top;
    f.top[5] = 0;
    GisRaster ground = Fixture::Ground();
    ground.cells[4] = row.ground;
    const std::vector<int32_t> before = f.top;
    std::string err;
    EXPECT_FALSE(SubtractGround(ground, "dtm.tif", f.cells, f.g, 100.0, -9999, "EPSG:25830", &err));
    EXPECT_EQ(err, std::string("--subtract dtm.tif: ").append(row.why));
    // The cells before the failing one have valid heights (500 would become 400), so writing them
    // before all are checked would show here.
    EXPECT_EQ(f.top, before);
  }
}

}  // namespace
}  // namespace qrs
