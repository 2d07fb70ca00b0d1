/*
 * Checks the exact text of two reports printed from a BatchOutcome, whose lists run parallel by
 * file: its state, its error message and the names of the files written for it.
 */
#include "front_ends/batch_summary.h"

#include <gtest/gtest.h>

#include <sstream>

namespace qrs {
namespace {

std::string SummaryOf(const BatchOutcome& outcome) {
  std::ostringstream err;
  PrintBatchSummary(outcome, err);
  return err.str();
}

// The one file failed and has a message, yet nothing is printed: the number of files decides, not
// their outcome.
TEST(BatchSummary, NoneForOneFile) {
  EXPECT_EQ(SummaryOf({{FileState::kFailed}, {"t.xyz: cannot open the point file"}, {}}), "");
}

TEST(BatchSummary, ConvertedSkippedAndFailed) {
  EXPECT_EQ(SummaryOf({{FileState::kConverted, FileState::kConverted}, {"", ""}, {}}), "rastersmith: 2 of 2 converted\n");
  // A clause with a count of zero is left out, so with no failures the line ends after the skipped
  // ones.
  EXPECT_EQ(SummaryOf({{FileState::kSkipped, FileState::kConverted, FileState::kSkipped}, {"", "", ""}, {}}),
            "rastersmith: 1 of 3 converted, 2 skipped as up to date\n");
  EXPECT_EQ(SummaryOf({{FileState::kFailed, FileState::kConverted, FileState::kSkipped, FileState::kFailed},
                       {"a.xyz: no record", "", "", "d.xyz:3: not a number"}, {}}),
            "rastersmith: 1 of 4 converted, 1 skipped as up to date, 2 failed:\n"
            "  a.xyz: no record\n"
            "  d.xyz:3: not a number\n");
}

// The files written, a line for each converted file in the order given;
// nothing of the failed and skipped ones, and nothing for one file.
TEST(BatchSummary, FilesWritten) {
  const std::vector<std::string> a = {"a_lidar_m4.raw", "a_lidar_m4.txt", "a_lidar_m4.hdr"};
  // The escape byte must come out as the four visible characters \x1b, so that a file name cannot
  // send control sequences to a terminal.
  const std::vector<std::string> c = {"d/c\x1b_lidar_m4.tif"};
  struct Case {
    BatchOutcome outcome;
    std::string want;
  } cases[] = {
      {{{FileState::kConverted, FileState::kFailed, FileState::kSkipped, FileState::kConverted},
        {"", "b.xyz: no record", "", ""},
        {a, {}, {}, c}},
       "rastersmith: written:\n  a_lidar_m4.raw a_lidar_m4.txt a_lidar_m4.hdr\n  d/c\\x1b_lidar_m4.tif\n"},
      {{{FileState::kFailed, FileState::kSkipped}, {"a.xyz: no record", ""}, {{}, {}}}, ""},
      {{{FileState::kConverted}, {""}, {a}}, ""},
  };
  // With no file converted, the heading goes too.
  for (const Case& k : cases) {
    std::ostringstream err;
    PrintWritten(k.outcome, err);
    EXPECT_EQ(err.str(), k.want);
  }
}

}  // namespace
}  // namespace qrs
