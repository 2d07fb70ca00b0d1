// The passes over a point source that is not text: records held in memory
// as doubles give what the same records as text give, and the source words
// its own faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "engine/binning.h"
#include "points/memory_records.h"
#include "support/pass_runner.h"

namespace qrs {
namespace {

using test_support::PassOptions;
using test_support::PassRun;

// Records in memory as doubles and the text of a point file with the same
// records, made alike: `records` records whose numbers have three decimals,
// negative altitudes among them.
void SameRecords(int records, std::vector<double>* numbers, std::string* text) {
  std::mt19937_64 rng(11);
  char buf[64];
  for (int i = 0; i < records; ++i) {
    const int64_t m[3] = {500000000 + static_cast<int64_t>(rng() % 200000),
                          4100000000 + static_cast<int64_t>(rng() % 150000),
                          -20000 + static_cast<int64_t>(rng() % 900000)};
    for (int k = 0; k < 3; ++k) {
      const double v = static_cast<double>(m[k]) / 1000.0;
      numbers->push_back(v);
      std::snprintf(buf, sizeof buf, "%.3f%c", v, k == 2 ? '\n' : ' ');
      *text += buf;
    }
  }
}

// The passes know the file they read by its point source alone: records
// given as doubles, with no text, give the extent, the count and the cells
// that the same records written as text give, whatever the segments cut
// (records straddle their edges), the threads, the numbers kept between
// the passes or the binning.
TEST(PointSources, RecordsInMemoryGiveTheCellsOfTheirText) {
  std::vector<double> numbers;
  std::string text;
  SameRecords(30000, &numbers, &text);
  test_support::MemoryRecords records(numbers, "records", 1000);
  for (bool lattice : {false, true}) {
    for (int threads : {1, 4}) {
      for (int64_t keep : {int64_t{0}, int64_t{1} << 30}) {
        SCOPED_TRACE(testing::Message() << "lattice " << lattice << ", threads " << threads << ", keep " << keep);
        PassOptions o;
        o.threads = threads;
        o.keep_bytes = keep;
        o.fill = -9999;
        if (lattice) {
          o.lattice = Lattice{};
          o.stat = Stat::kMean;
        }
        PassRun from_text = test_support::RunPassesOnText(text, "records", false, o);
        PassRun from_records = test_support::RunPassesOnPoints(records, o);
        ASSERT_TRUE(from_text.placed) << from_text.err;
        ASSERT_TRUE(from_records.placed) << from_records.err;
        EXPECT_EQ(from_records.survey.records, 30000);
        EXPECT_EQ(from_records.survey.records, from_text.survey.records);
        EXPECT_EQ(from_records.survey.segments.size(), 90u);
        const Extent& a = from_records.survey.extent;
        const Extent& b = from_text.survey.extent;
        EXPECT_EQ(std::vector<double>({a.Xmin, a.Xmax, a.Ymin, a.Ymax, a.Zmin, a.Zmax}),
                  std::vector<double>({b.Xmin, b.Xmax, b.Ymin, b.Ymax, b.Zmin, b.Zmax}));
        EXPECT_LT(a.Zmin, 0.0);
        EXPECT_EQ(from_records.lines, from_text.lines);
        EXPECT_EQ(from_records.cols, from_text.cols);
        EXPECT_EQ(from_records.place.records, 30000);
        EXPECT_EQ(from_records.place.not_placed, from_text.place.not_placed);
        EXPECT_EQ(from_records.di, from_text.di);
        EXPECT_EQ(from_records.dj, from_text.dj);
        ASSERT_FALSE(from_records.cells.empty());
        EXPECT_NE(std::count(from_records.cells.begin(), from_records.cells.end(), -9999),
                  static_cast<std::ptrdiff_t>(from_records.cells.size()));
        EXPECT_EQ(from_records.cells, from_text.cells);
      }
    }
  }
}

// Records whose numbers cannot be kept from the fourth segment on, as if
// the memory for them could not be had.
class MemoryRunsOut : public test_support::MemoryRecords {
 public:
  using MemoryRecords::MemoryRecords;
  void Survey(const Segment& s, KeptNumbers* keep, SegmentSurvey* out) const override {
    if (keep != nullptr && s.index >= 3) throw std::bad_alloc();
    MemoryRecords::Survey(s, keep, out);
  }
};

// Memory that runs out for the numbers kept leaves the rest to be read
// twice: the segments before are kept, the later ones are not and carry
// their checksums, and the cells are those of a file read twice.
TEST(PointSources, NumbersNotKeptWhenTheirMemoryRunsOut) {
  std::vector<double> numbers;
  std::string text;
  SameRecords(3000, &numbers, &text);
  test_support::MemoryRecords records(numbers, "records", 900);
  MemoryRunsOut short_of_memory(numbers, "records", 900);
  PassOptions twice;
  PassRun want = test_support::RunPassesOnPoints(records, twice);
  ASSERT_TRUE(want.placed) << want.err;
  PassOptions o;
  o.keep_bytes = int64_t{1} << 30;
  PassRun run = test_support::RunPassesOnPoints(short_of_memory, o);
  ASSERT_TRUE(run.placed) << run.err;
  ASSERT_EQ(run.survey.kept.size(), 10u);
  for (size_t k = 0; k < 10; ++k) {
    EXPECT_EQ(run.survey.kept[k], k < 3) << "segment " << k;
    if (k >= 3) {
      EXPECT_EQ(run.survey.segments[k].checksum, want.survey.segments[k].checksum) << "segment " << k;
    }
  }
  EXPECT_EQ(run.survey.records, 3000);
  EXPECT_EQ(run.cells, want.cells);
}

// A source's faults are told in its own words: the passes leave the
// message to it.
TEST(PointSources, TheSourceSaysWhereARecordIsIncomplete) {
  std::vector<double> numbers;
  std::string text;
  SameRecords(2000, &numbers, &text);
  numbers.push_back(500000.5);
  test_support::MemoryRecords records(numbers, "records", 1000);
  PassRun run = test_support::RunPassesOnPoints(records, PassOptions());
  EXPECT_FALSE(run.surveyed);
  EXPECT_EQ(run.err, "records: record 2001: incomplete record, 1 of 3 numbers");
  test_support::MemoryRecords none({}, "none", 1000);
  run = test_support::RunPassesOnPoints(none, PassOptions());
  EXPECT_FALSE(run.surveyed);
  EXPECT_EQ(run.err, "none: no record in the file");
}

}  // namespace
}  // namespace qrs
