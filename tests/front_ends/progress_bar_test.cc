#include "front_ends/progress_bar.h"

#include <gtest/gtest.h>

#include <sstream>

namespace qrs {
namespace {

// The text of a line drawn at `columns`: "\r" and the line, filled with
// spaces to one column short of the width.
std::string Line(const std::string& text, int columns = 80) {
  return "\r" + text + std::string(static_cast<size_t>(columns - 1) - text.size(), ' ');
}

// No records yet: the rate and the time left are not shown, however long
// the test takes.
TEST(ProgressBar, ShareOfTheFile) {
  std::ostringstream err;
  ProgressBar bar(err, "t.xyz");
  bar.Start(1, 1000);
  EXPECT_EQ(err.str(), Line("t.xyz  pass 1/2  [                        ] 0%"));
  err.str("");
  bar.Reached(0, 500);
  EXPECT_EQ(err.str(), Line("t.xyz  pass 1/2  [############            ] 50%"));
  err.str("");
  bar.Start(2, 1000);
  bar.Reached(0, 2000);  // never beyond the whole
  EXPECT_EQ(err.str(), Line("t.xyz  pass 2/2  [                        ] 0%") +
                           Line("t.xyz  pass 2/2  [########################] 100%"));
}

TEST(ProgressBar, TextReadOfACompressedFile) {
  std::ostringstream err;
  ProgressBar bar(err, "t.xyz.gz");
  bar.Start(2, 0);
  err.str("");
  bar.Reached(0, int64_t{3} << 20);
  EXPECT_EQ(err.str(), Line("t.xyz.gz  pass 2/2  3 MiB of text"));
}

TEST(ProgressBar, StepsClearAndEnd) {
  std::ostringstream err;
  ProgressBar bar(err, "t.xyz");
  bar.End();  // nothing drawn: nothing to end
  EXPECT_EQ(err.str(), "");
  bar.StepReached("overviews", 0.25);
  bar.Clear();
  bar.Redraw();
  bar.End();
  const std::string step = Line("t.xyz  overviews  [######                  ] 25%");
  EXPECT_EQ(err.str(), step + "\r" + std::string(79, ' ') + "\r" + step + "\n");
}

// A long name at a narrow width: shortened in its middle, the bar as wide
// as the rest allows, and the whole line one column short of the width.
TEST(ProgressBar, FittedToTheWidth) {
  const std::string name = "/survey/2026/block-north/tiles/very-long-folder-name/tile_000123.xyz";
  for (int columns : {60, 80, 100, 200}) {
    std::ostringstream err;
    double now = 0;
    ProgressBar bar(err, name, columns, [&] { return now; });
    bar.Start(1, 1000);
    now = 1;
    bar.Reached(139253354, 500);
    const std::string shown = err.str().substr(err.str().rfind('\r') + 1);
    EXPECT_EQ(shown.size(), static_cast<size_t>(columns - 1)) << columns;
    const std::string shown_name = shown.substr(0, shown.find("  pass"));
    EXPECT_TRUE(shown_name.starts_with("/su") && shown_name.ends_with("3.xyz")) << shown;
    EXPECT_EQ(shown.find("tile_000123.xyz") != std::string::npos, columns >= 100) << shown;
    EXPECT_NE(shown.find("139 M records/s"), std::string::npos) << shown;
    EXPECT_EQ(shown.find(name) == std::string::npos, columns < 150) << shown;
  }
}

// The time left follows a smoothed rate: a segment read at ten times the
// speed moves it a little, not ten times.
TEST(ProgressBar, SmoothedTimeLeft) {
  std::ostringstream err;
  double now = 0;
  ProgressBar bar(err, "t.xyz", 120, [&] { return now; });
  bar.Start(1, 100000);
  auto left = [&] {
    const std::string s = err.str();
    const size_t end = s.rfind(" left"), begin = s.rfind("  ", end - 1);
    return s.substr(begin + 2, end - begin - 2);
  };
  int64_t bytes = 0;
  for (int k = 1; k <= 10; ++k) {
    now = k;
    bytes += 1000;
    bar.Reached(bytes, bytes);
  }
  EXPECT_EQ(left(), "1 min 30 s");  // 90000 bytes at 1000 a second
  now = 11;
  bytes += 10000;
  bar.Reached(bytes, bytes);
  // Unsmoothed: 80000 bytes at 10000 a second, 8 s.
  EXPECT_EQ(left(), "34 s");  // at 1000 + 0.15 * 9000 = 2350 a second
}

TEST(ProgressBar, Formats) {
  const std::pair<double, const char*> rates[] = {
      {0, "0"}, {950, "950"}, {9999, "9999"}, {12345, "12 k"}, {2.5e6, "2.5 M"}, {139253354, "139 M"}};
  for (const auto& [rate, want] : rates) EXPECT_EQ(FormatRate(rate), want);
  const std::pair<double, const char*> times[] = {
      {0.4, "0 s"}, {59.4, "59 s"}, {185, "3 min 05 s"}, {7620, "2 h 07 min"}};
  for (const auto& [s, want] : times) EXPECT_EQ(FormatSecondsLeft(s), want);
  EXPECT_EQ(ShortenMiddle("abcdefghij", 10), "abcdefghij");
  EXPECT_EQ(ShortenMiddle("abcdefghij", 7), "ab...ij");
  EXPECT_EQ(ShortenMiddle("abcdefghij", 8), "ab...hij");
}

}  // namespace
}  // namespace qrs
