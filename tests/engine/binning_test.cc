#include "engine/binning.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/extended_arithmetic.h"
#include "engine/geometry.h"
#include "support/pass_runner.h"
#include "support/temp_drive.h"

namespace qrs {
namespace {

TEST(RoundedMean, HalvesGoAwayFromZero) {
  struct Case {
    int64_t sum, count, mean;
  };
  const Case cases[] = {{7, 2, 4}, {-7, 2, -4}, {5, 2, 3}, {-5, 2, -3}, {4, 3, 1}, {5, 3, 2}, {-4, 3, -1},
                        {-5, 3, -2}, {0, 9, 0}, {9, 1, 9}, {INT64_C(4000000000000), 1000, 4000000000}};
  for (const Case& c : cases) EXPECT_EQ(RoundedMean(c.sum, c.count), c.mean) << c.sum << " / " << c.count;
}

// The order statistics of a sorted copy, the plain way.
int64_t SortedStatistic(Stat stat, int percent, std::vector<int64_t> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  switch (stat) {
    case Stat::kMin: return v.front();
    case Stat::kMax: return v.back();
    case Stat::kRange: return v.back() - v.front();
    case Stat::kMedian: {
      if (n % 2 == 1) return v[n / 2];
      const int64_t sum = v[n / 2 - 1] + v[n / 2];  // half away from zero
      return sum >= 0 ? (sum + 1) / 2 : -((1 - sum) / 2);
    }
    case Stat::kPercentile: {
      // The smallest rank r with r / n >= percent / 100.
      size_t r = 1;
      while (100 * r < static_cast<size_t>(percent) * n) ++r;
      return v[r - 1];
    }
    default: return static_cast<int64_t>(n);
  }
}

TEST(StatNames, PercentilesAreParsedFrom1To99) {
  const struct {
    const char* name;
    bool ok;
    int percent;
  } rows[] = {{"p1", true, 1},   {"p01", true, 1},  {"p5", true, 5},   {"p50", true, 50}, {"p99", true, 99},
              {"p0", false, 0},  {"p00", false, 0}, {"p100", false, 0}, {"p", false, 0},  {"p5x", false, 0},
              {"p+5", false, 0}, {"pNN", false, 0}, {"P5", false, 0}};
  for (const auto& row : rows) {
    Stat s = Stat::kLast;
    int percent = 0;
    EXPECT_EQ(ParseStat(row.name, &s, &percent), row.ok) << row.name;
    if (row.ok) {
      EXPECT_EQ(s, Stat::kPercentile) << row.name;
    }
    EXPECT_EQ(percent, row.percent) << row.name;
  }
  for (Stat s : {Stat::kRange, Stat::kMedian, Stat::kStddev, Stat::kDensity}) {
    Stat back = Stat::kLast;
    EXPECT_TRUE(ParseStat(StatName(s), &back)) << StatName(s);
    EXPECT_EQ(back, s);
  }
  EXPECT_TRUE(NeedsFloat(Stat::kStddev) && NeedsFloat(Stat::kDensity));
  EXPECT_FALSE(NeedsFloat(Stat::kMedian) || NeedsFloat(Stat::kPercentile) || NeedsFloat(Stat::kRange));
}

TEST(OrderStatistic, AgreesWithASortedList) {
  std::mt19937_64 rng(5);
  for (int round = 0; round < 2000; ++round) {
    const size_t n = 1 + rng() % (round < 1000 ? 7 : 300);
    std::vector<int32_t> v(n);
    // Small spans give ties; the extremes of 32 bits give sums past them.
    for (int32_t& x : v)
      x = round % 3 == 0 ? static_cast<int32_t>(rng() % 5) - 2
                         : static_cast<int32_t>(static_cast<int64_t>(rng() % 4294967296u) + INT32_MIN);
    const std::vector<int64_t> plain(v.begin(), v.end());
    for (Stat s : {Stat::kMin, Stat::kMax, Stat::kRange, Stat::kMedian, Stat::kPercentile, Stat::kCount}) {
      for (int percent : {1, 2, 25, 33, 50, 67, 95, 98, 99}) {
        std::vector<int32_t> w = v;
        EXPECT_EQ(OrderStatistic(s, percent, w.data(), n), SortedStatistic(s, percent, plain))
            << StatName(s) << " p" << percent << " of " << n;
        if (s != Stat::kPercentile) break;
      }
    }
  }
  // By hand: nearest rank and the two middle values.
  std::vector<int32_t> four = {40, 10, 30, 20};
  EXPECT_EQ(OrderStatistic(Stat::kMedian, 0, four.data(), 4), 25);
  EXPECT_EQ(OrderStatistic(Stat::kPercentile, 25, four.data(), 4), 10);
  EXPECT_EQ(OrderStatistic(Stat::kPercentile, 26, four.data(), 4), 20);
  EXPECT_EQ(OrderStatistic(Stat::kPercentile, 99, four.data(), 4), 40);
  std::vector<int32_t> odd_sum = {-3, -2};
  EXPECT_EQ(OrderStatistic(Stat::kMedian, 0, odd_sum.data(), 2), -3);  // -2.5 away from zero
}

TEST(Lattice, EveryValueLiesInOneHalfOpenCell) {
  // Edges at odd multiples of half a cell: the west (and south) edge is in.
  const Lattice aligned{5.0, 0.0, 0.0};
  EXPECT_EQ(aligned.Column(502.5), 101);
  EXPECT_EQ(aligned.Column(std::nextafter(502.5, 0.0)), 100);
  EXPECT_EQ(aligned.Column(500.0), 100);
  EXPECT_EQ(aligned.Row(-2.5), 0);
  EXPECT_EQ(aligned.Row(std::nextafter(-2.5, -10.0)), -1);
  // Two tiles of one survey share the lattice: their grids' corners differ
  // by whole cells.
  LatticeGrid a = GridOver(Lattice{1.0, 0.0, 0.0}, 431247.52, 431747.31, 4582497.88, 4582997.01);
  LatticeGrid b = GridOver(Lattice{1.0, 0.0, 0.0}, 431747.53, 431999.99, 4582497.03, 4582997.97);
  EXPECT_EQ(a.West(), 431247.5);
  EXPECT_EQ(a.North(), 4582997.5);
  EXPECT_EQ(a.col0 + a.cols, b.col0);  // b's first column follows a's last
  EXPECT_EQ(a.row0, b.row0 - 1);
}

// A lattice of edges: a cell holds [k size, (k + 1) size), so tiles cut at
// whole kilometres hold 500 cells of 2 m across and the next tile's first
// column follows the last; a grid of given edges is exactly those edges,
// expanded to whole cells of a lattice that they are not on.
TEST(Lattice, EdgesOnWholeMultiplesMakeWholeTiles) {
  const Lattice edges{2.0, 0.0, 0.0, 0.0};
  EXPECT_EQ(edges.Column(432000.0), 216000);
  EXPECT_EQ(edges.Column(std::nextafter(432000.0, 0.0)), 215999);
  EXPECT_EQ(edges.Row(-2.0), -1);
  EXPECT_EQ(edges.Row(std::nextafter(-2.0, 0.0)), -1);
  EXPECT_EQ(edges.Row(std::nextafter(-2.0, -10.0)), -2);
  LatticeGrid a = GridOver(edges, 431000.0, 431999.99, 4582000.01, 4582999.99);
  LatticeGrid b = GridOver(edges, 432000.0, 432999.98, 4582000.0, 4582999.97);
  EXPECT_EQ(a.lines, 500);
  EXPECT_EQ(b.cols, 500);
  EXPECT_EQ(a.col0 + a.cols, b.col0);
  EXPECT_EQ((std::vector<double>{a.West(), a.South(), a.East(), a.North()}),
            (std::vector<double>{431000.0, 4582000.0, 432000.0, 4583000.0}));
  EXPECT_EQ(a.CentreX(), 431001.0);
  EXPECT_EQ(a.CentreY(), 4582999.0);
  // Centred on the points, the same tile overlaps its neighbours.
  LatticeGrid centred = GridOver(Lattice{2.0, 0.0, 0.0}, 431000.0, 431999.99, 4582000.01, 4582999.99);
  EXPECT_EQ(centred.cols, 501);
  EXPECT_EQ(centred.CentreX(), 431000.0);

  const GridBounds km{431000.0, 4582000.0, 432000.0, 4583000.0};
  for (const Lattice& l : {edges, Lattice{2.0, 431000.0, 4583000.0, 0.0}}) {
    LatticeGrid g = GridWithin(l, km);
    EXPECT_EQ((std::vector<int64_t>{g.lines, g.cols}), (std::vector<int64_t>{500, 500}));
    EXPECT_EQ((std::vector<double>{g.West(), g.South(), g.East(), g.North()}),
              (std::vector<double>{431000.0, 4582000.0, 432000.0, 4583000.0}));
  }
  // Off the lattice: the cells that meet the extent, no more.
  LatticeGrid off = GridWithin(edges, {431000.5, 4582000.0, 431003.0, 4582001.5});
  EXPECT_EQ((std::vector<int64_t>{off.lines, off.cols}), (std::vector<int64_t>{1, 2}));
  EXPECT_EQ((std::vector<double>{off.West(), off.South(), off.East(), off.North()}),
            (std::vector<double>{431000.0, 4582000.0, 431004.0, 4582002.0}));
  LatticeGrid centres = GridWithin(Lattice{2.0, 0.0, 0.0}, km);
  EXPECT_EQ((std::vector<int64_t>{centres.lines, centres.cols}), (std::vector<int64_t>{501, 501}));
  EXPECT_EQ(centres.West(), 430999.0);
  // Cells of a size that does not divide the extent: the last one reaches
  // beyond its east edge.
  LatticeGrid ragged = GridWithin(Lattice{3.0, 10.0, 20.0, 0.0}, {10.0, 10.0, 20.0, 20.0});
  EXPECT_EQ((std::vector<int64_t>{ragged.lines, ragged.cols}), (std::vector<int64_t>{4, 4}));
  EXPECT_EQ(ragged.East(), 22.0);
}

// Irregular points, many a cell, in a random order: every statistic against
// a plain reading of the records one after the other, at every thread count.
TEST(Binning, StatisticsMatchAPlainReading) {
  test_support::TempDrive drive("test-binning", "b");
  ASSERT_TRUE(drive.ok());
  std::mt19937_64 rng(17);
  struct Record {
    double x, y, z;
  };
  std::vector<Record> records;
  std::string text;
  for (int k = 0; k < 300000; ++k) {
    char line[96];
    long long x = 43124752 + static_cast<long long>(rng() % 6000), y = 458249788 + static_cast<long long>(rng() % 4000);
    long long z = static_cast<long long>(rng() % 200000) - 50000;
    std::snprintf(line, sizeof line, "%lld.%02lld %lld.%02lld %lld.%02lld\n", x / 100, x % 100, y / 100, y % 100,
                  z / 100, std::llabs(z % 100));
    text += line;
  }
  // The values as the text holds them, read back the plain way.
  records.clear();
  for (const char* p = text.c_str(); *p != '\0';) {
    char* end = nullptr;
    Record r;
    r.x = std::strtod(p, &end);
    r.y = std::strtod(end, &end);
    r.z = std::strtod(end, &end);
    records.push_back(r);
    p = end + 1;
  }
  std::string name = drive.Write("irregular.xyz", text);
  const double coef = 100.0;
  const int32_t empty = -7777;
  for (bool align : {true, false}) {
    for (Stat stat : {Stat::kLast, Stat::kFirst, Stat::kMin, Stat::kMax, Stat::kMean, Stat::kCount, Stat::kRange,
                      Stat::kMedian, Stat::kPercentile}) {
      const int percent = align ? 98 : 7;
      SCOPED_TRACE(std::string(StatName(stat)) + (align ? " aligned" : " on the extent") + " p" +
                   std::to_string(percent));
      double xmin = records[0].x, ymax = records[0].y;
      for (const Record& r : records) xmin = std::min(xmin, r.x), ymax = std::max(ymax, r.y);
      Lattice lattice{0.4, align ? 0.0 : xmin, align ? 0.0 : ymax};
      test_support::PassOptions o;
      o.coef = coef;
      o.fill = empty;
      o.lattice = lattice;
      o.stat = stat;
      o.percent = percent;
      test_support::PassRun one = test_support::RunPasses(name, o);
      ASSERT_TRUE(one.placed) << one.err;
      EXPECT_EQ(one.place.not_placed, 0);
      const LatticeGrid& g = one.lattice_grid;

      // The plain reading.
      std::map<int64_t, std::vector<int64_t>> in_cell;  // the scaled values of each cell, in file order
      for (const Record& r : records) {
        int64_t i = g.row0 - static_cast<int64_t>(std::floor((r.y - lattice.origin_y) / 0.4 + 0.5));
        int64_t j = static_cast<int64_t>(std::floor((r.x - lattice.origin_x) / 0.4 + 0.5)) - g.col0;
        ASSERT_TRUE(i >= 0 && i < g.lines && j >= 0 && j < g.cols);
        int64_t v = 0;
        ASSERT_TRUE(ScaleAltitude(r.z, coef, &v));
        in_cell[i * g.cols + j].push_back(v);
      }
      std::vector<int32_t> want(static_cast<size_t>(g.lines * g.cols), empty);
      for (const auto& [cell, v] : in_cell) {
        int64_t got = 0;
        switch (stat) {
          case Stat::kLast: got = v.back(); break;
          case Stat::kFirst: got = v.front(); break;
          case Stat::kMin: got = *std::min_element(v.begin(), v.end()); break;
          case Stat::kMax: got = *std::max_element(v.begin(), v.end()); break;
          case Stat::kCount: got = static_cast<int64_t>(v.size()); break;
          case Stat::kMean: {
            double sum = 0;  // exact: the sums stay far below 2^53
            for (int64_t x : v) sum += static_cast<double>(x);
            // std::round takes halves away from zero; no mean here lies
            // within a double's error of a half without being one.
            got = static_cast<int64_t>(std::round(sum / static_cast<double>(v.size())));
            break;
          }
          default: got = SortedStatistic(stat, percent, v); break;
        }
        want[static_cast<size_t>(cell)] = static_cast<int32_t>(got);
      }
      EXPECT_GT(in_cell.size(), 1000u);
      EXPECT_LT(in_cell.size(), records.size() / 2);  // many records a cell
      EXPECT_TRUE(one.cells == want);
      for (int threads : {3, 16}) {
        o.threads = threads;
        test_support::PassRun many = test_support::RunPasses(name, o);
        ASSERT_TRUE(many.placed) << many.err;
        EXPECT_TRUE(many.cells == one.cells) << threads << " threads";
      }
    }
  }
}

}  // namespace
}  // namespace qrs
