// The second pass over a point file, after the first: the same grid from
// one thread and many, lines said final as it goes, a file changed between
// the passes, and every statistic of a file in row order against a plain
// reading of its records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "engine/binning.h"
#include "engine/placement.h"
#include "platform/input_file.h"
#include "points/scan_dispatch.h"
#include "points/segments.h"
#include "support/awkward_text.h"
#include "support/pass_runner.h"
#include "support/point_files.h"

namespace qrs {
namespace {

using test_support::AwkwardText;
using test_support::PassOptions;
using test_support::PassRun;
using test_support::Placed;
using test_support::PointFiles;
using test_support::RunBothPasses;
using test_support::RunPasses;
using test_support::RunSurvey;
using test_support::Survey;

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
    EXPECT_EQ(many.beyond, one.beyond);
  }
  // The other ways of reading give the same, read twice and read once: the
  // file read by ReadAt where it would be mapped, and the scans' other
  // compilation where this CPU takes the AVX2 one.
  struct Way {
    const char* name;
    bool differs;
    void (*set)(bool);
  };
  const Way ways[] = {{"not mapped", true, SetFileMapping}, {"baseline scans", UseAvx2Scans(), SetAvx2Scans}};
  for (const Way& way : ways) {
    if (!way.differs) continue;
    way.set(false);
    for (int64_t keep : {int64_t{0}, int64_t{1} << 40}) {
      SCOPED_TRACE(::testing::Message() << way.name << ", keep " << keep);
      Placed other = RunBothPasses(good, 5, -9999, nullptr, keep);
      EXPECT_TRUE(other.ok) << other.err;
      EXPECT_EQ(other.console, one.console);
      EXPECT_TRUE(other.cells == one.cells);
    }
    way.set(true);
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
      EXPECT_EQ(once.beyond, one.beyond);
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
// Records in no cell of the dialogue's grid, told apart: on a bound
// between cells (or on the grid's outer bound) or past the outer bounds,
// whichever way the numbers are read.
TEST_F(PointFiles, RecordsInNoCellOnAnEdgeOrBeyond) {
  std::string text;
  for (int x = 0; x <= 20; x += 5)
    for (int y = 0; y <= 20; y += 5) text += std::to_string(x) + " " + std::to_string(y) + " 1.5\n";
  // The grid: columns from -2.5 to 22.5 (the extent's X reaches 23), lines
  // from 22.5 down to -2.5.
  text += "2.5 7 1\n7 12.5 1\n22.5 3 1\n";  // on bounds
  text += "23 3 1\n23 12.5 1\n";              // past the east bound (the second on a line's bound too)
  std::string file = Write("edges", text);
  for (int threads : {1, 5})
    for (int64_t keep : {int64_t{0}, int64_t{1} << 40}) {
      SCOPED_TRACE(::testing::Message() << threads << " threads, keep " << keep);
      Placed p = RunBothPasses(file, threads, 0, nullptr, keep);
      ASSERT_TRUE(p.ok) << p.err;
      EXPECT_EQ(p.not_placed, 5);
      EXPECT_EQ(p.beyond, 2);
    }
}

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

// A file in row order, north to south, in bands of lines that each fill
// one segment, with the edges between segments placed by hand: a record cut
// after its X (so that its Y is the first number of the next segment),
// after its Y, or between records; the next band starting three lines
// further south (so that each segment alone reaches its lines) or on the
// line where the band before ended (so that two segments share it). Every
// cell takes thousands of records. Every statistic, at every thread count,
// must give what a plain reading of the records in file order gives.
TEST_F(PointFiles, RowOrderedFilesMatchAPlainReading) {
  enum Cut { kAfterX, kAfterY, kAfterZ };
  struct Edge {
    Cut cut;
    bool gap;  // the next band starts three lines further south
  };
  const Edge edges[] = {{kAfterX, true}, {kAfterY, true}, {kAfterZ, false}, {kAfterX, false},
                        {kAfterY, false}, {kAfterZ, true}};
  const int kLinesABand = 4, kColumns = 3;
  std::mt19937_64 rng(23);
  std::string text;
  struct Record {
    int64_t col, line, quarters;  // Z in quarters of a metre
  };
  std::vector<Record> records;
  int64_t line = 0;  // where the band being written starts
  auto number = [](int64_t v) { return std::to_string(v); };
  auto z_text = [](int64_t q) {
    char z[32];
    std::snprintf(z, sizeof z, "%.2f", static_cast<double>(q) / 4.0);
    return std::string(z);
  };
  auto x_text = [&](int64_t col) { return number(500000 + 5 * col); };
  auto y_text = [&](int64_t l) { return number(4100000 - 5 * l); };
  auto random_record = [&] {
    return Record{static_cast<int64_t>(rng() % kColumns), line + static_cast<int64_t>(rng() % kLinesABand),
                  static_cast<int64_t>(rng() % 40000) - 10000};
  };
  for (size_t b = 0; b <= std::size(edges); ++b) {
    const int64_t edge = static_cast<int64_t>(b + 1) * kSegmentBytes;
    const bool last_band = b == std::size(edges);
    // Whole records up to near the edge.
    while (static_cast<int64_t>(text.size()) + 64 < edge) {
      Record r = random_record();
      text += x_text(r.col) + (rng() % 2 ? " " : "\t") + y_text(r.line) + " " + z_text(r.quarters) + "\n";
      records.push_back(r);
    }
    if (last_band) break;
    const Edge& e = edges[b];
    Record across = random_record();  // the record the edge cuts
    int64_t next_line = line + kLinesABand - 1 + (e.gap ? 3 : 0);
    // Cut after X: its Y lies in the next band, a line the next segment
    // reaches first; otherwise it lies in this band.
    if (e.cut == kAfterX) across.line = next_line;
    std::string before = x_text(across.col), after = y_text(across.line) + " " + z_text(across.quarters) + "\n";
    if (e.cut == kAfterY) {
      before += " " + y_text(across.line);
      after = z_text(across.quarters) + "\n";
    } else if (e.cut == kAfterZ) {
      before += " " + y_text(across.line) + " " + z_text(across.quarters);
      after = "\n";
    }
    // White space up to the edge, less the numbers before it: the first
    // byte of the next segment is the blank after them.
    text.append(static_cast<size_t>(edge - static_cast<int64_t>(text.size() + before.size())), ' ');
    text += before;
    ASSERT_EQ(static_cast<int64_t>(text.size()), edge);
    text += " " + after;
    records.push_back(across);
    line = next_line;
  }
  const int64_t lines = line + kLinesABand;
  std::string name = Write("rows", text);

  // The plain reading, from the numbers as the text gives them back.
  std::vector<double> v;
  for (const char* p = text.c_str();;) {
    char* end = nullptr;
    double d = std::strtod(p, &end);
    if (end == p) break;
    v.push_back(d);
    p = end;
  }
  ASSERT_EQ(v.size(), 3 * records.size());
  std::vector<std::vector<int32_t>> in_cell(static_cast<size_t>(lines * kColumns));
  for (size_t k = 0; k < records.size(); ++k) {
    const Record& r = records[k];
    ASSERT_EQ(v[3 * k], 500000.0 + 5.0 * static_cast<double>(r.col));
    ASSERT_EQ(v[3 * k + 1], 4100000.0 - 5.0 * static_cast<double>(r.line));
    in_cell[static_cast<size_t>(r.line * kColumns + r.col)].push_back(static_cast<int32_t>(25 * r.quarters));
  }
  const int32_t empty = -7777;
  auto plain = [&](Stat stat) {
    std::vector<int32_t> want(in_cell.size(), empty);
    for (size_t c = 0; c < in_cell.size(); ++c) {
      const std::vector<int32_t>& z = in_cell[c];
      if (z.empty()) continue;
      int64_t sum = 0;
      for (int32_t x : z) sum += x;
      switch (stat) {
        case Stat::kLast: want[c] = z.back(); break;
        case Stat::kFirst: want[c] = z.front(); break;
        case Stat::kMin: want[c] = *std::min_element(z.begin(), z.end()); break;
        case Stat::kMax: want[c] = *std::max_element(z.begin(), z.end()); break;
        case Stat::kCount: want[c] = static_cast<int32_t>(z.size()); break;
        case Stat::kMean: want[c] = static_cast<int32_t>(RoundedMean(sum, static_cast<int64_t>(z.size()))); break;
        case Stat::kRange:
          want[c] = *std::max_element(z.begin(), z.end()) - *std::min_element(z.begin(), z.end());
          break;
        case Stat::kMedian:
        case Stat::kPercentile: {
          // Sorted; the median of an even count is the mean of the middle two.
          std::vector<int32_t> s = z;
          std::sort(s.begin(), s.end());
          size_t n = s.size(), r = 1;
          while (100 * r < 90 * n) ++r;
          want[c] = stat == Stat::kPercentile ? s[r - 1]
                    : n % 2 == 1             ? s[n / 2]
                                             : static_cast<int32_t>(RoundedMean(int64_t{s[n / 2 - 1]} + s[n / 2], 2));
          break;
        }
        default: break;
      }
    }
    return want;
  };

  struct Case {
    Stat stat;
    bool lattice;  // half-open cells on the 5 m lattice; else the dialogue's grid
    int64_t keep_bytes;
    std::vector<int> threads;
  };
  const std::vector<int> all = {1, 2, 3, 7, 16};
  const Case cases[] = {
      {Stat::kLast, false, 0, all},         {Stat::kLast, false, int64_t{1} << 40, all},
      {Stat::kLast, true, 0, all},          {Stat::kFirst, true, 0, {2, 16}},
      {Stat::kMin, true, 0, {3, 16}},       {Stat::kMax, true, int64_t{1} << 40, {2, 7}},
      {Stat::kMean, true, 0, {3, 16}},      {Stat::kCount, true, 0, {2, 16}},
      {Stat::kRange, true, 0, {1, 3, 16}},  {Stat::kMedian, true, int64_t{1} << 40, {1, 2, 16}},
      {Stat::kPercentile, true, 0, {1, 7, 16}},
  };
  for (const Case& c : cases) {
    const std::vector<int32_t> want = plain(c.stat);
    for (int threads : c.threads) {
      SCOPED_TRACE(::testing::Message() << StatName(c.stat) << (c.lattice ? " on the lattice" : "") << ", keep "
                                        << c.keep_bytes << ", " << threads << " threads");
      PassOptions o;
      o.threads = threads;
      o.fill = empty;
      o.stat = c.stat;
      o.percent = 90;
      o.keep_bytes = c.keep_bytes;
      if (c.lattice) o.lattice = Lattice{5.0, 0.0, 0.0};
      PassRun run = RunPasses(name, o);
      ASSERT_TRUE(run.placed) << run.err;
      ASSERT_EQ(run.survey.segments.size(), std::size(edges) + 1);
      ASSERT_EQ(run.lines, lines);
      ASSERT_EQ(run.cols, kColumns);
      EXPECT_EQ(run.place.not_placed, 0);
      EXPECT_TRUE(run.cells == want);
      EXPECT_EQ(std::count(run.survey.kept.begin(), run.survey.kept.end(), 1),
                c.keep_bytes == 0 ? 0 : static_cast<std::ptrdiff_t>(run.survey.segments.size()));
      EXPECT_EQ(run.numbers_left, 0u) << "the numbers kept are let go as they are placed";
    }
  }
}

}  // namespace
}  // namespace qrs
