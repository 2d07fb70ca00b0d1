/*
 * Feeds delimited text through both passes and compares the result with that of a plain
 * blank-separated file holding the same records. The plain file is read with a default
 * RecordFormat and serves as the reference, so no expected grid is written out by hand. Each test
 * writes its files through the fixture, builds a format from option strings, and runs the passes
 * with it. Malformed lines must instead stop the survey with a message naming file and line, and
 * the option parsers are also tested alone.
 */
#include "points/record_format.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/pass_runner.h"
#include "support/temp_drive.h"

namespace qrs {
namespace {

class DelimitedFiles : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so no test runs without its drive.
  void SetUp() override { ASSERT_TRUE(drive_.ok()); }
  std::string Write(const std::string& name, const std::string& text) { return drive_.Write(name, text); }

  // Both passes over a file of the given format.
  test_support::PassRun Run(const std::string& name, const RecordFormat& f, int threads = 1) {
    test_support::PassOptions o;
    o.format = f;
    o.threads = threads;
    // Reference and tested runs share this fill, so empty cells compare equal.
    o.fill = -1;
    return test_support::RunPasses(name, o);
  }

  test_support::TempDrive drive_{"test-delimited", "d"};
};

// Parses the columns first, then the optional filter into the same format; a null keep leaves the
// filter at its default. The checks are EXPECT because gtest's ASSERT macros need a function
// returning void.
RecordFormat Format(const char* columns, const char* keep = nullptr) {
  RecordFormat f;
  std::string err;
  EXPECT_TRUE(ParseColumns(columns, &f, &err)) << err;
  if (keep != nullptr) {
    EXPECT_TRUE(ParseKeep(keep, &f, &err)) << err;
  }
  return f;
}

// Every way of writing the fields, with a header or without, and a filter:
// the same grid as a plain file of the records kept.
TEST_F(DelimitedFiles, GiveWhatAPlainFileOfTheKeptRecordsGives) {
  const std::string plain = Write("plain.xyz", "100 200 1.25\n105 200 -0.5\n110 205 0.15\n110 200 7\n105 205 2.5\n");
  test_support::PassRun want = Run(plain, RecordFormat());
  ASSERT_TRUE(want.placed) << want.err;
  struct Case {
    const char* text;
    const char* columns;
    const char* keep;
  };
  // Blank lines must not count as records. In the last case the filter on column 5 keeps classes
  // 2, 2.0 and 9 and drops 1 and 7; the two dropped points lie far outside the others, so they
  // must not widen the extent either.
  const Case cases[] = {
      {"100,200,1.25\n105,200,-0.5\n110,205,0.15\n110,200,7\n105,205,2.5\n", "1,2,3", nullptr},
      {"X;Y;Z\r\n100;200;1.25\r\n105;200;-0.5\r\n110;205;0.15\r\n110;200;7\r\n105;205;2.5\r\n", "1,2,3", nullptr},
      {"1.25\t100\t200\n-0.5\t105\t200\n0.15\t110\t205\n7\t110\t200\n2.5\t105\t205", "2,3,1", nullptr},
      {"  100   200  1.25 \n105 200 -0.5\n\n110 205 0.15\n   \n110 200 7\n105 205 2.5\n", "1,2,3", nullptr},
      {"id, x, y, z\n1, 100, 200, 1.25\n2, 105, 200, -0.5\n3, 110, 205, 0.15\n4, 110, 200, 7\n5, 105, 205, 2.5\n",
       "2,3,4", nullptr},
      {"\n  \r\nX,Y,Z\n100,200,1.25\n105,200,-0.5\n110,205,0.15\n110,200,7\n105,205,2.5\n", "1,2,3", nullptr},
      {"\xEF\xBB\xBF" "100,200,1.25\n105,200,-0.5\n110,205,0.15\n110,200,7\n105,205,2.5\n", "1,2,3", nullptr},
      {"X,Y,Z,I,C\n100,200,1.25,9,2\n105,200,-0.5,9,2\n999,999,99,9,1\n110,205,0.15,9,2.0\n110,200,7,9,9\n"
       "105,205,2.5,9,2\n-50,-50,-50,1,7\n",
       "1,2,3", "5=2,9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    test_support::PassRun got = Run(Write("t.csv", c.text), Format(c.columns, c.keep));
    ASSERT_TRUE(got.placed) << got.err;
    EXPECT_EQ(got.survey.records, 5);
    EXPECT_TRUE(got.cells == want.cells);
    // A header case has its first X or i within 8 bytes: after "\n  \r\n" the X is at 5. Without a
    // header the search gives npos, which is not below 8.
    EXPECT_EQ(got.survey.lines.header, std::string(c.text).find_first_of("Xi") < 8);
    EXPECT_EQ(got.survey.lines.dropped, c.keep != nullptr ? 2 : 0);
  }
}

TEST_F(DelimitedFiles, BadLinesAreErrorsWithTheirLine) {
  struct Case {
    const char* text;
    const char* message;  // after "<name>:"
  };
  // Lines count from 1, header included. A bad number is quoted from its field to the line's end,
  // a short line from its start.
  const Case cases[] = {
      {"1,2,3\n4,5,x\n", "2: not a number: \"x\""},
      {"X,Y,Z\n1,2,3\nX,Y,Z\n", "3: not a number: \"X,Y,Z\""},  // a header only on the first line
      {"1,2,3\n4,5\n", "2: fewer fields than the columns asked for: \"4,5\""},
      {"1,2,3\n4,5,6e999\n", "2: number beyond the range of a double: \"6e999\""},
      {"1,2,3\n4,5,6m,7\n", "2: not a number: \"6m,7\""},  // a field is all number or none
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string name = Write("bad.csv", c.text);
    test_support::PassRun got = Run(name, Format("1,2,3"));
    EXPECT_FALSE(got.surveyed);
    EXPECT_EQ(got.err, name + ":" + c.message);
  }
}

// Segments of a delimited file are cut at line ends: many segments, read
// with any number of threads, give what the plain file of the same records
// gives.
TEST_F(DelimitedFiles, SegmentsCutAtLineEnds) {
  std::mt19937_64 rng(5);
  std::string csv = "X,Y,Z,Class\n", xyz;
  for (int k = 0; k < 400000; ++k) {
    std::string x = std::to_string(500000 + 5 * static_cast<int>(rng() % 300));
    std::string y = std::to_string(4100000 + 5 * static_cast<int>(rng() % 300));
    std::string z = std::to_string(static_cast<int>(rng() % 100000) - 50000) + "." + std::to_string(rng() % 10);
    bool ground = rng() % 3 != 0;
    // Both files are built from the same strings in the same order; they differ in separators,
    // line ends, the class column and the records that are not class 2.
    csv += x + "," + y + "," + z + "," + (ground ? "2" : "5") + "\r\n";
    if (ground) xyz += x + " " + y + " " + z + "\n";
  }
  // Guards the test itself: with a smaller file few cuts would be exercised.
  ASSERT_GT(csv.size(), static_cast<size_t>(8 * kSegmentBytes));
  test_support::PassRun want = Run(Write("g.xyz", xyz), RecordFormat());
  ASSERT_TRUE(want.placed) << want.err;
  std::string name = Write("g.csv", csv);
  for (int threads : {1, 4, 16}) {
    test_support::PassRun got = Run(name, Format("1,2,3", "4=2"), threads);
    ASSERT_TRUE(got.placed) << got.err;
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing the cells.
    EXPECT_TRUE(got.cells == want.cells) << threads;
    EXPECT_EQ(got.survey.records, want.survey.records);
  }
}

TEST(RecordFormat, OptionsAreChecked) {
  RecordFormat f;
  std::string err;
  for (const char* bad : {"1,2", "0,1,2", "a,b,c", "1,2,3,4", ""}) EXPECT_FALSE(ParseColumns(bad, &f, &err)) << bad;
  for (const char* bad : {"5", "=2", "0=2", "5="}) EXPECT_FALSE(ParseKeep(bad, &f, &err)) << bad;
  EXPECT_TRUE(ParseColumns("4,5,6", &f, &err));
  // Columns count from 1 in the option but from 0 in the format, so 4 becomes 3.
  EXPECT_EQ(f.x, 3);
  EXPECT_EQ(f.z, 5);
}

}  // namespace
}  // namespace qrs
