// The index of a survey's point file and the records gathered again from
// it: each tile's records, in file order, as a plain reading of every record
// gives them, whichever segments hold them and however records straddle
// their edges; a file that ends inside a record is refused.
#include "engine/survey_index.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "points/memory_records.h"

namespace qrs {
namespace {

using test_support::MemoryRecords;

// Records in bands from south to north, as a scanner makes them, so that
// a segment holds the records of a few tiles only.
std::vector<double> Bands(int records) {
  std::mt19937_64 rng(5);
  std::vector<double> v;
  for (int i = 0; i < records; ++i) {
    v.push_back(1000.0 + static_cast<double>(rng() % 40000) / 100.0);
    v.push_back(2000.0 + static_cast<double>(i) * 400.0 / records + static_cast<double>(rng() % 100) / 1000.0);
    v.push_back(static_cast<double>(rng() % 10000) / 100.0);
  }
  return v;
}

TEST(SurveyIndex, GatheredRecordsAreAPlainReadingOfEachTile) {
  TileLattice lattice;
  std::string err;
  ASSERT_TRUE(lattice.Set(100.0, 2.0, &err)) << err;
  const std::vector<double> numbers = Bands(5000);
  std::map<TileKey, std::vector<double>> want;
  for (size_t i = 0; i < numbers.size(); i += 3) {
    std::vector<double>& t = want[lattice.TileOf(numbers[i], numbers[i + 1])];
    t.insert(t.end(), numbers.begin() + static_cast<std::ptrdiff_t>(i),
             numbers.begin() + static_cast<std::ptrdiff_t>(i + 3));
  }
  ASSERT_GE(want.size(), 12u);
  for (int64_t per_segment : {int64_t{3000}, int64_t{1001}, int64_t{100000}}) {
    MemoryRecords source(numbers, "pts", per_segment);
    InputIndex index;
    ASSERT_TRUE(IndexRecords(source, lattice, &index, &err)) << err;
    EXPECT_EQ(index.records, 5000);
    EXPECT_EQ(index.tile_records.size(), want.size());
    for (const auto& [t, recs] : want) EXPECT_EQ(index.tile_records[t] * 3, static_cast<int64_t>(recs.size()));
    // Each tile alone, and every other tile together, each into room for
    // its records.
    std::vector<std::vector<double>> got, together;
    std::map<TileKey, TileRecordsTo> every_other;
    for (const auto& [t, recs] : want) {
      got.emplace_back(recs.size());
      together.emplace_back(recs.size());
    }
    size_t q = 0;
    for (const auto& [t, recs] : want) {
      std::map<TileKey, TileRecordsTo> one{{t, {got[q].data(), got[q].data() + got[q].size()}}};
      ASSERT_TRUE(GatherRecords(source, lattice, index, one, &err)) << err;
      EXPECT_EQ(one[t].at, one[t].end);
      EXPECT_EQ(got[q], recs) << per_segment << " tile " << t.tx << "," << t.ty;
      if (q % 2 == 0) every_other[t] = {together[q].data(), together[q].data() + together[q].size()};
      ++q;
    }
    ASSERT_TRUE(GatherRecords(source, lattice, index, every_other, &err)) << err;
    q = 0;
    for (const auto& [t, recs] : want) {
      EXPECT_EQ(together[q], q % 2 == 0 ? recs : std::vector<double>(recs.size(), 0.0)) << per_segment;
      ++q;
    }
    // Room for fewer records than the file holds: it changed since.
    std::vector<double> short_room(want.begin()->second.size() - 3);
    std::map<TileKey, TileRecordsTo> fewer{{want.begin()->first, {short_room.data(), short_room.data() + short_room.size()}}};
    EXPECT_FALSE(GatherRecords(source, lattice, index, fewer, &err));
    EXPECT_EQ(err, "pts: the file changed since it was first read");
  }
}

TEST(SurveyIndex, AFileEndingInsideARecordIsRefused) {
  TileLattice lattice;
  std::string err;
  ASSERT_TRUE(lattice.Set(100.0, 2.0, &err)) << err;
  MemoryRecords source({1000.0, 2000.0, 5.0, 1001.0}, "pts", 2);
  InputIndex index;
  EXPECT_FALSE(IndexRecords(source, lattice, &index, &err));
  EXPECT_EQ(err, "pts: 4 numbers, not a whole number of X Y Z records");
}

}  // namespace
}  // namespace qrs
