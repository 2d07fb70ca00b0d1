// The first pass over a point file: the extent and count of its records,
// and the messages that name a bad line.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/point_files.h"

namespace qrs {
namespace {

using test_support::PointFiles;
using test_support::RunSurvey;
using test_support::Survey;

TEST_F(PointFiles, ExtentIsTheTrueRangeOfTheRecords) {
  // All altitudes negative, and coordinates beyond 10000000.
  Survey s = RunSurvey(Write("neg", "12000000 20000000 -3.5\n12000005 20000010 -1.25\n"), 1);
  ASSERT_TRUE(s.ok) << s.err;
  EXPECT_EQ(s.records, 2);
  const double want[6] = {12000000, 12000005, 20000000, 20000010, -3.5, -1.25};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(s.ext[k], want[k]) << k;
  EXPECT_EQ(s.console, "");
}

TEST_F(PointFiles, ErrorsNameTheLineAndText) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"X Y Z\n", "c:\\images\\t\\e.xyz:1: not a number: \"X\""},
      {"1 2 3\n\n4 5 6\r\n7 8 9,\n", "c:\\images\\t\\e.xyz:4: not a number: \",\""},
      {"1 2\n3 4 5e400\n", "c:\\images\\t\\e.xyz:2: number beyond the range of a double: \"5e400\""},
      {"1 2 3\n4\n 5 \n\n", "c:\\images\\t\\e.xyz:2: incomplete record, 2 of 3 numbers: \"4 5\""},
      {"\x1a 1 2 3", "c:\\images\\t\\e.xyz: no record in the file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Survey s = RunSurvey(Write("e", c.text), 1);
    EXPECT_FALSE(s.ok);
    EXPECT_EQ(s.err, c.message);
  }
}

}  // namespace
}  // namespace qrs
