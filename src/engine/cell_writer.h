// What the cells of the grid hold as records reach them: the statistic of
// each cell's altitudes, kept up record by record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/binning.h"
#include "engine/grid.h"

namespace qrs {

// A record's place in the grid and the value it brings; twelve bytes, as
// the cells of shared lines wait in these for their segment's merge.
struct Placement {
  int32_t value;
  int32_t line, col;
};

// Writes records into their cells by the statistic, in file order within
// each line. Beside the grid it keeps, for kFirst, kMin and kMax, a bit a
// cell telling whether it has received a record (each line in words of its
// own, so that threads writing different lines never share one), and for
// kMean the sum of each cell's values, the grid counting them meanwhile.
// For kRange the grid holds the lowest and a table beside it the highest.
// For kMedian and kPercentile each line keeps its records' columns and
// values, in the order they come; when the line is final they are counted
// by cell, placed cell after cell, and each cell's statistic taken.
class CellWriter {
 public:
  CellWriter(Stat stat, Grid& grid, int percent = 0)
      : stat_(stat), percent_(percent), grid_(grid), words_(static_cast<size_t>((grid.nb_col + 63) / 64)) {}
  // Float32 cells: the records' values are whole millimetres, and Finish
  // makes each cell the float nearest to its value in units of
  // `millimetres` mm (FloatCells); 0, the default, keeps the integers.
  void SetFloatCells(int64_t millimetres) { float_mm_ = millimetres; }

  // Takes the memory the statistic needs beside the grid, for `records`
  // records; false, with a message naming the file, when there is not so
  // much available.
  bool Prepare(const std::string& name, int64_t records, std::string* err);

  void Put(const Placement& p) {
    int32_t& cell = grid_.itab[p.line][p.col];
    switch (stat_) {
      case Stat::kLast: cell = p.value; break;
      case Stat::kFirst:
        if (Mark(p)) cell = p.value;
        break;
      case Stat::kMin:
        if (Mark(p) || p.value < cell) cell = p.value;
        break;
      case Stat::kMax:
        if (Mark(p) || p.value > cell) cell = p.value;
        break;
      case Stat::kMean:
        sums_[static_cast<size_t>(p.line) * static_cast<size_t>(grid_.nb_col) + static_cast<size_t>(p.col)] += p.value;
        [[fallthrough]];
      case Stat::kCount:
        if (cell != INT32_MAX) ++cell;
        break;
      case Stat::kRange: {
        int32_t& high = highs_[static_cast<size_t>(p.line) * static_cast<size_t>(grid_.nb_col) +
                               static_cast<size_t>(p.col)];
        if (Mark(p)) {
          cell = high = p.value;
        } else if (p.value < cell) {
          cell = p.value;
        } else if (p.value > high) {
          high = p.value;
        }
        break;
      }
      case Stat::kMedian:
      case Stat::kPercentile:
        held_[static_cast<size_t>(p.line)].push_back(uint64_t{static_cast<uint32_t>(p.col)} << 32 |
                                                     static_cast<uint32_t>(p.value));
        break;
      case Stat::kStddev:
      case Stat::kDensity: break;  // refused before any record is placed
    }
  }

  // The bytes Prepare takes beside the grid for `records` records.
  uint64_t BytesNeeded(int64_t records) const;

  // After the pass, lines [from, to): what each cell holds in the end.
  void Finish(int64_t from, int64_t to, int32_t empty);

  // Whether every cell's statistic fits in the grid's 32-bit cells when
  // the records' scaled values lie between `low` and `high`; false for a
  // range that may pass INT32_MAX.
  static bool Fits(Stat stat, int64_t low, int64_t high) {
    return stat != Stat::kRange || high - low <= INT32_MAX;
  }

 private:
  // Finish for Float32 cells; a mean from its exact sum.
  void FinishFloat(int64_t from, int64_t to, int32_t empty);

  bool Seen(int64_t line, int64_t col) const {
    return (seen_[static_cast<size_t>(line) * words_ + static_cast<size_t>(col >> 6)] >> (col & 63)) & 1;
  }
  // Marks the cell as having received a record; true when it had none.
  bool Mark(const Placement& p) {
    uint64_t& w = seen_[static_cast<size_t>(p.line) * words_ + static_cast<size_t>(p.col >> 6)];
    uint64_t bit = uint64_t{1} << (p.col & 63);
    bool first = (w & bit) == 0;
    w |= bit;
    return first;
  }

  // Lines [from, to) of kMedian and kPercentile.
  void FinishHeld(int64_t from, int64_t to, int32_t empty);

  Stat stat_;
  int percent_;
  Grid& grid_;
  int64_t float_mm_ = 0;
  size_t words_;                // words of seen_ a line
  std::vector<uint64_t> seen_;  // kFirst, kMin, kMax
  std::vector<int64_t> sums_;   // kMean
  std::vector<int32_t> highs_;  // kRange
  // kMedian, kPercentile: by line, each record's column (high half) and
  // value (low half).
  std::vector<std::vector<uint64_t>> held_;
};

}  // namespace qrs
