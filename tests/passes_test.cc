#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "first_pass.h"
#include "number_scan.h"
#include "numeric.h"
#include "report.h"
#include "second_pass.h"
#include "segments.h"
#include "support/awkward_text.h"
#include "support/pass_runner.h"
#include "support/temp_drive.h"

namespace qrs {
namespace {

using test_support::PassOptions;
using test_support::PassRun;
using test_support::RunPasses;
using test_support::AwkwardText;

// Point files in a temporary folder that stands for drive c:, so that the
// logical name c:\images\t\<name>.xyz opens them.
class PointFiles : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(drive_.ok()); }
  std::string Write(const std::string& name, const std::string& text) { return drive_.Write(name + ".xyz", text); }

  test_support::TempDrive drive_{"test", "t"};
};

struct Survey {
  bool ok;
  std::string err, console;
  double ext[6];
  int64_t records;
};

// The first pass alone, with the console lines a dialogue shows for it.
Survey RunSurvey(const std::string& logical, int threads) {
  Survey s{};
  InputFile f;
  std::string why;
  EXPECT_TRUE(f.Open(NativePath(logical), &why)) << why;
  std::ostringstream out;
  ConsoleReport report(out);
  WorkerPool pool(threads);
  SurveyResult r;
  s.ok = SurveyExtent(f, logical, SurveyOptions(), pool, &report, &r, &s.err);
  s.console = out.str();
  const Extent& e = r.extent;
  double v[6] = {e.Xmin, e.Xmax, e.Ymin, e.Ymax, e.Zmin, e.Zmax};
  std::copy(v, v + 6, s.ext);
  s.records = r.records;
  return s;
}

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

struct Placed {
  bool ok;
  std::string err, console;
  std::vector<int32_t> cells;
  int64_t not_placed;
  std::vector<int32_t> reference;  // the cells from a reading of `text` in one piece
  size_t segments = 0, kept = 0;   // segments, and those read once
};

// Both passes over the file `logical`. When `text` (the file's content) is
// given, the grid is also filled from one scan of the whole text in memory,
// with the same bounds, to hold the segmented reading against.
Placed RunBothPasses(const std::string& logical, int threads, int32_t fill = 0, const std::string* text = nullptr,
                     int64_t keep_bytes = 0) {
  PassOptions o;
  o.threads = threads;
  o.fill = fill;
  o.keep_bytes = keep_bytes;
  PassRun run = RunPasses(logical, o);
  Placed p{};
  p.ok = run.placed;
  p.err = run.err;
  EXPECT_TRUE(run.grid || !run.surveyed) << "no grid for a good survey";
  p.console = run.console;
  p.cells = run.cells;
  p.not_placed = run.place.not_placed;
  p.segments = run.survey.kept.size();
  p.kept = static_cast<size_t>(std::count(run.survey.kept.begin(), run.survey.kept.end(), 1));
  if (text != nullptr) {
    std::vector<double> v;
    ScanNumbers(text->data(), text->data() + text->size(), [&](double x, const char*) { v.push_back(x); });
    p.reference.assign(p.cells.size(), fill);
    for (size_t k = 0; k + 2 < v.size(); k += 3) {
      int32_t i = FindLine(run.di.data(), static_cast<int32_t>(run.lines), v[k + 1]);
      int32_t j = FindColumn(run.dj.data(), static_cast<int32_t>(run.cols), v[k]);
      int64_t z = 0;
      EXPECT_TRUE(ScaleAltitude(v[k + 2], o.coef, &z));
      if (i >= 0 && j >= 0) p.reference[static_cast<size_t>(i * run.cols + j)] = static_cast<int32_t>(z);
    }
  }
  return p;
}

// One thread and many must give the same console, grid and errors. The file
// is many segments long, more than some thread counts take in one wave, so
// records and CR LF pairs fall on the edges of segments and of waves.
TEST_F(PointFiles, ThreadsGiveTheSameResults) {
  std::string text = AwkwardText(1400000, 7);
  ASSERT_GT(text.size(), static_cast<size_t>(9 * kSegmentBytes));  // more segments than some thread counts
  std::string good = Write("big", text);
  Placed one = RunBothPasses(good, 1, -9999, &text);
  ASSERT_TRUE(one.ok) << one.err;
  EXPECT_TRUE(one.cells == one.reference);
  for (int threads : {2, 5, 16}) {
    SCOPED_TRACE(threads);
    Placed many = RunBothPasses(good, threads, -9999);
    ASSERT_TRUE(many.ok) << many.err;
    EXPECT_EQ(many.console, one.console);
    EXPECT_TRUE(many.cells == one.cells);
    EXPECT_EQ(many.not_placed, one.not_placed);
  }
  // Read once: the first pass keeps the numbers of every segment, or of as
  // many as a budget of about a quarter of them allows, for the second to
  // take.
  for (int64_t keep : {int64_t{1} << 40, static_cast<int64_t>(text.size() / 4)}) {
    for (int threads : {1, 5}) {
      SCOPED_TRACE(::testing::Message() << "keep " << keep << ", threads " << threads);
      Placed once = RunBothPasses(good, threads, -9999, nullptr, keep);
      ASSERT_TRUE(once.ok) << once.err;
      EXPECT_EQ(once.console, one.console);
      EXPECT_TRUE(once.cells == one.cells);
      EXPECT_EQ(once.not_placed, one.not_placed);
      if (keep == int64_t{1} << 40) {
        EXPECT_EQ(once.kept, once.segments);
      } else {
        EXPECT_GT(once.kept, 0u);
        EXPECT_LT(once.kept, once.segments);
      }
    }
  }
  EXPECT_NE(one.console.find("\trecord 1400000                \r    "), std::string::npos);

  // A Ctrl-Z ends the data, and a bad token late in the file is reported at
  // its line whatever the threads.
  std::string late_bad = text.substr(0, text.size() - 40000) + " 12,5 " + text.substr(text.size() - 40000);
  std::string cut = AwkwardText(700000, 7);  // about the first half of the records of `text`
  ASSERT_EQ(text.compare(0, cut.size(), cut), 0);
  size_t lines_before = static_cast<size_t>(std::count(late_bad.begin(), late_bad.end() - 40000 - 6, '\n'));
  std::string bad_name = Write("bad", late_bad);
  std::string z_name = Write("ctrlz", cut + "\x1a" + "garbage that is never read");
  std::string plain_name = Write("plain", cut);
  for (int threads : {1, 16}) {
    SCOPED_TRACE(threads);
    Survey bad = RunSurvey(bad_name, threads);
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.err, bad_name + ":" + std::to_string(lines_before + 1) + ": not a number: \",5\"");  // 12 is a number
    Placed z = RunBothPasses(z_name, threads);
    Placed plain = RunBothPasses(plain_name, threads);
    ASSERT_TRUE(z.ok) << z.err;
    EXPECT_TRUE(z.cells == plain.cells);
    EXPECT_EQ(z.console, plain.console);
  }
}

// Lines the second pass says are final, as it goes, are never written
// again: their cells then are those at the end, whatever the statistic and
// the threads. A file in row order has most of its lines said final as the
// pass goes.
TEST_F(PointFiles, LinesSaidFinalAreNotWrittenAgain) {
  std::mt19937_64 rng(5);
  std::vector<std::string> records;
  for (int line = 0; line < 300; ++line)  // north to south, four records a cell
    for (int k = 0; k < 4 * 240; ++k)
      records.push_back(std::to_string(500000 + 5 * (k % 240)) + " " + std::to_string(4102000 - 5 * line) + " " +
                        std::to_string(rng() % 90000) + "." + std::to_string(rng() % 100) + "\n");
  std::string rows;
  for (const std::string& r : records) rows += r;
  std::shuffle(records.begin(), records.end(), rng);
  std::string shuffled;
  for (const std::string& r : records) shuffled += r;
  ASSERT_GT(rows.size(), static_cast<size_t>(6 * kSegmentBytes));
  const std::string files[] = {Write("rows", rows), Write("shuffled", shuffled)};
  for (const std::string& name : files) {
    for (Stat stat : {Stat::kLast, Stat::kMean, Stat::kCount, Stat::kMin}) {
      for (int threads : {1, 3, 16}) {
        SCOPED_TRACE(::testing::Message() << name << ", " << StatName(stat) << ", threads " << threads);
        PassOptions o;
        o.threads = threads;
        o.stat = stat;
        o.lattice = Lattice{};
        o.fill = -7;
        o.watch_final_lines = true;
        PassRun run = RunPasses(name, o);
        ASSERT_TRUE(run.placed) << run.err;
        ASSERT_LE(run.final_lines, run.lines);
        size_t said = run.final_cells.size();
        ASSERT_EQ(said, static_cast<size_t>(run.final_lines * run.cols));
        EXPECT_TRUE(std::equal(run.final_cells.begin(), run.final_cells.end(), run.cells.begin()));
        o.watch_final_lines = false;
        EXPECT_TRUE(RunPasses(name, o).cells == run.cells);  // the same grid as when nothing is said
        if (name == files[0] && threads == 1) {
          EXPECT_GT(run.final_reports, 1);
          EXPECT_GT(run.final_lines, run.lines / 2);
        }
      }
    }
  }
}

// The file is cut into segments at white space after every kSegmentBytes;
// whatever stands at those places must read as it does in one piece.
TEST_F(PointFiles, SegmentEdgesReadAsOneText) {
  const std::string edges[] = {
      "5001\r00 4100\r005 12\r34\n",              // carriage returns inside numbers
      "500100 4100005 7.5\r\n\r\n",                // CR LF pairs
      "500010 4100010-1.5 500015\t4100015 3e1\n",  // numbers without white space between them
      "\r\r\r500020\r\r 4100020 77.25\r\n",       // carriage returns before numbers
      "\x1a",                                      // Ctrl-Z: the data ends here
  };
  for (const std::string& edge : edges) {
    for (int shift = -24; shift <= 4; shift += 4) {
      SCOPED_TRACE(::testing::Message() << "edge " << ::testing::PrintToString(edge) << " shift " << shift);
      std::string text;
      int k = 0;
      while (text.size() + 64 < static_cast<size_t>(kSegmentBytes)) {
        text += std::to_string(500000 + 5 * (k % 60)) + " " + std::to_string(4100000 + 5 * (k / 60 % 40)) + " " +
                std::to_string(k % 900) + ".5\n";
        ++k;
      }
      text.append(static_cast<size_t>(kSegmentBytes + shift) - text.size(), ' ');
      text += edge;
      text += AwkwardText(20000, static_cast<uint64_t>(shift + 30));
      // The data in one piece, to count the records against.
      std::string data = text.substr(0, std::min(text.find('\x1a'), text.size()));
      std::vector<double> v;
      ScanNumbers(data.data(), data.data() + data.size(), [&](double x, const char*) { v.push_back(x); });
      std::string name = Write("edge", text);
      ASSERT_EQ(v.size() % 3, 0u);
      Placed p = RunBothPasses(name, 4, 7, &data);
      ASSERT_TRUE(p.ok) << p.err;
      EXPECT_TRUE(p.cells == p.reference);
      EXPECT_NE(p.console.find("Total number of records : " + std::to_string(v.size() / 3) + " "),
                std::string::npos);
    }
  }
}

TEST_F(PointFiles, FileChangedBetweenThePasses) {
  struct Case {
    const char* second;
    const char* detail;
  };
  const Case cases[] = {
      {"0 0 1\n5 5 2\n", "(3 records at the first reading, 2 at the second)"},
      {"0 0 1\n5 5 2\n10 10 3\n5 5 1\n", "(3 records at the first reading, more at the second)"},
      {"0 0 1\n5 5 2\n10 10 3\n5\n", "(3 records at the first reading, 3 and a part at the second)"},
      {"0 0 1\n5 5 2\n10 10 9\n", "(a record lies outside the extent its first reading gave)"},
      {"0 0 1\n5 x 2\n10 10 3\n", "(c:\\images\\t\\c.xyz:2: not a number: \"x\")"},
      {"0 0 1\n5 5 3\n10 10 3\n", "(its text differs from byte 0 on)"},  // same length, same extent
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.second);
    std::string name = Write("c", "0 0 1\n5 5 2\n10 10 3\n");
    PassOptions o;
    o.coef = 1.0;
    o.between = [&] { Write("c", k.second); };
    PassRun run = RunPasses(name, o);
    ASSERT_TRUE(run.surveyed) << run.err;
    ASSERT_TRUE(run.grid);
    EXPECT_EQ(run.lines, 3);
    EXPECT_EQ(run.cols, 3);
    EXPECT_FALSE(run.placed);
    EXPECT_EQ(run.err, name + ": the input file changed during the conversion " + k.detail);
  }
}

// The cell search must find what a scan of the bounds from the first finds.
TEST(CellSearch, MatchesALinearSearch) {
  std::mt19937_64 rng(42);
  for (double origin : {0.0, 97.5, 512345.67, 4123456.78, 9999997.5, -250.25}) {
    for (int32_t n : {1, 2, 3, 17, 400}) {
      std::vector<double> down(static_cast<size_t>(n) + 1), up(static_cast<size_t>(n) + 1);
      double b = origin;
      for (double& v : down) {
        v = b;
        b = SubToDouble(b, 5.0);
      }
      b = origin;
      for (double& v : up) {
        v = b;
        b = AddToDouble(b, 5.0);
      }
      auto linear_line = [&](double y) {
        for (int32_t i = 0; i < n; ++i)
          if (y < down[i] && y > down[i + 1]) return i;
        return -1;
      };
      auto linear_column = [&](double x) {
        for (int32_t j = 0; j < n; ++j)
          if (x > up[j] && x < up[j + 1]) return j;
        return -1;
      };
      std::vector<double> probes;
      for (double v : down) probes.insert(probes.end(), {v, std::nextafter(v, 1e300), std::nextafter(v, -1e300)});
      for (double v : up) probes.insert(probes.end(), {v, std::nextafter(v, 1e300), std::nextafter(v, -1e300)});
      std::uniform_real_distribution<double> spread(-5.0 * n - 20, 5.0 * n + 20);
      for (int k = 0; k < 2000; ++k) {
        double v = origin + spread(rng);
        probes.push_back(v);
        probes.push_back(std::round(v / 2.5) * 2.5 + origin - std::floor(origin));
      }
      for (double p : probes) {
        ASSERT_EQ(FindLine(down.data(), n, p), linear_line(p)) << origin << " " << n << " " << p;
        ASSERT_EQ(FindColumn(up.data(), n, p), linear_column(p)) << origin << " " << n << " " << p;
      }
    }
  }
}

}  // namespace
}  // namespace qrs
