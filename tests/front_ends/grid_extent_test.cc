/*
 * Checks ParseExtent on texts it takes, whose four numbers must land in west, south, east and
 * north in that order, and on texts it refuses, each with its exact message.
 */
#include "front_ends/grid_extent.h"

#include <gtest/gtest.h>

#include <string>

namespace qrs {
namespace {

TEST(GridExtent, FourNumbersWestSouthEastNorth) {
  GridBounds b;
  std::string err;
  ASSERT_TRUE(ParseExtent("431000,4582000,432000,4583000.5", &b, &err)) << err;
  EXPECT_EQ(b.west, 431000.0);
  EXPECT_EQ(b.south, 4582000.0);
  EXPECT_EQ(b.east, 432000.0);
  EXPECT_EQ(b.north, 4583000.5);
  // Signs and exponents are taken, so -1e3 reads as -1000. The same b is parsed into again, and
  // its new west and south show that the earlier bounds were replaced.
  ASSERT_TRUE(ParseExtent("-1e3,-2.5,+0,1", &b, &err)) << err;
  EXPECT_EQ(b.west, -1000.0);
  EXPECT_EQ(b.south, -2.5);
}

TEST(GridExtent, RefusalsSayWhatIsWrong) {
  const struct {
    const char* text;
    const char* err;
  } rows[] = {
      {"1,2,3", "--extent \"1,2,3\": four numbers split by commas are needed, XMIN,YMIN,XMAX,YMAX"},
      {"1,2,3,4,5", "--extent \"1,2,3,4,5\": four numbers split by commas are needed, XMIN,YMIN,XMAX,YMAX"},
      {"1,2,x,4", "--extent \"1,2,x,4\": \"x\" is not a number (XMIN,YMIN,XMAX,YMAX, four numbers split by commas)"},
      {"1,,3,4", "--extent \"1,,3,4\": \"\" is not a number (XMIN,YMIN,XMAX,YMAX, four numbers split by commas)"},
      {"1, 2,3,4", "--extent \"1, 2,3,4\": \" 2\" is not a number (XMIN,YMIN,XMAX,YMAX, four numbers split by commas)"},
      {"1,2,3,4m", "--extent \"1,2,3,4m\": \"4m\" is not a number (XMIN,YMIN,XMAX,YMAX, four numbers split by commas)"},
      {"1,2,3,inf", "--extent \"1,2,3,inf\": \"inf\" is not a number (XMIN,YMIN,XMAX,YMAX, four numbers split by commas)"},
      {"3,2,1,4", "--extent \"3,2,1,4\": XMIN must be below XMAX and YMIN below YMAX"},
      {"1,4,3,4", "--extent \"1,4,3,4\": XMIN must be below XMAX and YMIN below YMAX"},
  };
  for (const auto& row : rows) {
    // The bounds start as a valid box from 7 to 8 both ways. No row holds a 7, so a west still at
    // 7 shows that the refused text did not reach it.
    GridBounds b{7, 7, 8, 8};
    std::string err;
    EXPECT_FALSE(ParseExtent(row.text, &b, &err)) << row.text;
    EXPECT_EQ(err, row.err);
    EXPECT_EQ(b.west, 7.0) << "left as it was";
  }
}

}  // namespace
}  // namespace qrs
