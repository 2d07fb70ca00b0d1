#include "front_ends/progress_bar.h"

#include <gtest/gtest.h>

#include <sstream>

namespace qrs {
namespace {

// No records yet: the rate and the time left are not shown, however long
// the test takes.
TEST(ProgressBar, ShareOfTheFile) {
  std::ostringstream err;
  ProgressBar bar(err, "t.xyz");
  bar.Start(1, 1000);
  EXPECT_EQ(err.str(), "\rt.xyz  pass 1/2  [                        ] 0%   ");
  err.str("");
  bar.Reached(0, 500);
  EXPECT_EQ(err.str(), "\rt.xyz  pass 1/2  [############            ] 50%   ");
  err.str("");
  bar.Start(2, 1000);
  bar.Reached(0, 2000);  // never beyond the whole
  EXPECT_EQ(err.str(), "\rt.xyz  pass 2/2  [                        ] 0%   "
                       "\rt.xyz  pass 2/2  [########################] 100%   ");
}

TEST(ProgressBar, TextReadOfACompressedFile) {
  std::ostringstream err;
  ProgressBar bar(err, "t.xyz.gz");
  bar.Start(2, 0);
  err.str("");
  bar.Reached(0, int64_t{3} << 20);
  EXPECT_EQ(err.str(), "\rt.xyz.gz  pass 2/2  3 MiB of text   ");
}

TEST(ProgressBar, StepsAndEnd) {
  std::ostringstream err;
  ProgressBar bar(err, "t.xyz");
  bar.StepReached("overviews", 0.25);
  bar.End();
  EXPECT_EQ(err.str(), "\rt.xyz  overviews  [######                  ] 25%                              \n");
}

}  // namespace
}  // namespace qrs
