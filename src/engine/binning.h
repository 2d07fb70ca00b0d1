// How records become cells, beyond the dialogue's rule: cells of any size,
// lined up with a survey-wide lattice or not, and what a cell holds when
// several records fall in it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/geometry.h"
#include "points/record_format.h"

namespace qrs {

// What a cell holds when records fall in it. The altitudes are scaled and
// truncated, record by record, before any statistic.
enum class Stat {
  kLast,   // the last record in the file (the dialogue's rule)
  kFirst,  // the first record in the file
  kMin,    // the lowest
  kMax,    // the highest
  kMean,   // the mean of the scaled values, rounded half away from zero
  kCount,  // how many records fell in it
  kRange,  // the highest less the lowest
  kMedian,      // the middle value, or the mean of the two middle ones, rounded half away from zero
  kPercentile,  // the value of nearest rank: the ceil(P n / 100)-th lowest of the n values
  kStddev,      // the population standard deviation: not a whole number, refused in a 32-bit integer raster
  kDensity,     // records a square metre: likewise refused in a 32-bit integer raster
};

// Whether the statistic's values are not whole numbers of the unit, so
// that a raster of 32-bit integers cannot hold them.
inline bool NeedsFloat(Stat s) { return s == Stat::kStddev || s == Stat::kDensity; }

// Its name on the command line, and back; a percentile is written pNN,
// NN from 1 to 99 (p5 and p05 alike), and *percent is then NN.
const char* StatName(Stat s);
bool ParseStat(const std::string& name, Stat* s, int* percent = nullptr);

struct Binning {
  // False: the dialogue's grid, 5 m cells strictly between their bounds.
  // True: half-open cells of cell_size metres on a lattice (geometry.h).
  bool lattice = false;
  double cell_size = kCellSize;
  bool align = false;  // the lattice goes through (0, 0), not the extent's corner
  // The lattice's points are the cells' west and south edges, not their
  // centres (with `align`: edges on whole multiples of cell_size).
  bool align_edges = false;
  // The grid's outer edges are given (`bounds`), not those of the records:
  // on the lattice through their north-west corner, or with `align` or
  // `align_edges` the cells of the survey's lattice that meet them.
  bool bounded = false;
  GridBounds bounds;
  Stat stat = Stat::kLast;
  int percent = 0;   // with kPercentile: NN of pNN
  LatticeGrid grid;  // with `lattice`: the grid the conversion laid out
  RecordFormat format;  // how the point file's records are written
};

// The mean of `count` integers of sum `sum`, rounded half away from zero.
int64_t RoundedMean(int64_t sum, int64_t count);

// The statistic of the n values at `v` (n > 0), which it reorders; for the
// order statistics (kMin, kMax, kRange, kMedian, kPercentile) and kCount.
int64_t OrderStatistic(Stat s, int percent, int32_t* v, size_t n);

}  // namespace qrs
