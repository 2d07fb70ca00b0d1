/*
 * Checks WrapText on short texts, then the whole --help text as ParseOptions writes it to a string
 * stream.
 */
#include "front_ends/help_format.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "front_ends/options.h"

namespace qrs {
namespace {

TEST(HelpFormat, WrapsAtSpacesWithinTheWidth) {
  // The numbers are the width, the column where the text starts and the indent of the lines after
  // the first. At width 9, "one two" takes 7 columns and " three" would make 13, so the line
  // breaks there.
  EXPECT_EQ(WrapText("one two three four", 9, 0, 2), "one two\n  three\n  four");
  EXPECT_EQ(WrapText("a verylongword b", 6, 0, 0), "a\nverylongword\nb");
  EXPECT_EQ(WrapText("first\nsecond", 80, 4, 4), "first\n    second");
  // Starting at column 8, x ends at 9 and " y" would reach 11, past the width of 10.
  EXPECT_EQ(WrapText("x y", 10, 8, 3), "x\n   y");
}

TEST(HelpFormat, HelpFitsAHundredColumnsWithoutCliInternals) {
  std::vector<std::string> args = {"rastersmith", "--help"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  std::ostringstream out, err;
  Options o;
  int status = -1;
  EXPECT_FALSE(ParseOptions(2, argv.data(), out, err, &o, &status));
  EXPECT_EQ(status, 0);
  std::istringstream lines(out.str());
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    EXPECT_LE(line.size(), kHelpColumns) << line;
  }
  // The width check in the loop passes when no line is read, so the count guards against an empty
  // or cut help text.
  EXPECT_GT(count, 40);
  for (const char* internal : {"Excludes", "Needs", "INT in [", "POSITIVE", "FLOAT"})
    EXPECT_EQ(out.str().find(internal), std::string::npos) << internal;
  // The texts start at their column, continued beneath it.
  EXPECT_NE(out.str().find("\n  -j,--threads N              threads for the passes"), std::string::npos);
  EXPECT_NE(out.str().find("\n  --background ALT            the files do not cover the whole area"), std::string::npos);
  EXPECT_NE(out.str().find("and empty cells hold 0)\n                              (not with --nodata)\n"), std::string::npos);
}

}  // namespace
}  // namespace qrs
