/*
 * Checks the text PrintBatchSummary writes: nothing for one file, otherwise the count converted,
 * then the skipped and failed counts where there are some.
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

// One file gets no summary even when it failed.
TEST(BatchSummary, NoneForOneFile) {
  EXPECT_EQ(SummaryOf({{FileState::kFailed}, {"t.xyz: cannot open the point file"}}), "");
}

TEST(BatchSummary, ConvertedSkippedAndFailed) {
  EXPECT_EQ(SummaryOf({{FileState::kConverted, FileState::kConverted}, {"", ""}}), "rastersmith: 2 of 2 converted\n");
  EXPECT_EQ(SummaryOf({{FileState::kSkipped, FileState::kConverted, FileState::kSkipped}, {"", "", ""}}),
            "rastersmith: 1 of 3 converted, 2 skipped as up to date\n");
  // States and messages are matched by position: files 0 and 3 failed, so messages 0 and 3 are
  // listed, in file order.
  EXPECT_EQ(SummaryOf({{FileState::kFailed, FileState::kConverted, FileState::kSkipped, FileState::kFailed},
                       {"a.xyz: no record", "", "", "d.xyz:3: not a number"}}),
            "rastersmith: 1 of 4 converted, 1 skipped as up to date, 2 failed:\n"
            "  a.xyz: no record\n"
            "  d.xyz:3: not a number\n");
}

}  // namespace
}  // namespace qrs
