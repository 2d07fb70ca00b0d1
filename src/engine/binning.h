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
};

// Its name on the command line, and back.
const char* StatName(Stat s);
bool ParseStat(const std::string& name, Stat* s);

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
  LatticeGrid grid;  // with `lattice`: the grid the conversion laid out
  RecordFormat format;  // how the point file's records are written
};

// The mean of `count` integers of sum `sum`, rounded half away from zero.
int64_t RoundedMean(int64_t sum, int64_t count);

}  // namespace qrs
