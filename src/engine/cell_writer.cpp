/*
 * Reserves the memory a statistic needs beside the grid, then turns the running values gathered
 * there into final cells. Prepare must succeed before records are gathered; Finish then takes
 * lines whose records are all in, and passes them to FinishFloat or FinishHeld where the plain
 * integer loop does not serve. Finishing overwrites the running values, so a line must not be
 * finished twice.
 */
#include "engine/cell_writer.h"

#include "base/text_format.h"
#include "engine/float_cells.h"
#include "platform/platform.h"

namespace qrs {

// Has to follow what Prepare allocates: a new side store there needs its bytes counted here, or
// the memory check passes too easily.
uint64_t CellWriter::BytesNeeded(int64_t records) const {
  const uint64_t cells = static_cast<uint64_t>(grid_.nb_lig) * static_cast<uint64_t>(grid_.nb_col);
  const uint64_t seen = 8 * static_cast<uint64_t>(words_) * static_cast<uint64_t>(grid_.nb_lig);
  switch (stat_) {
    case Stat::kFirst:
    case Stat::kMin:
    case Stat::kMax: return seen;
    case Stat::kMean: return 8 * cells;
    case Stat::kRange: return seen + 4 * cells;
    // 8 bytes a record as the lines keep them, and as much again while a
    // line's store grows.
    case Stat::kMedian:
    case Stat::kPercentile: return 16 * static_cast<uint64_t>(records) + 24 * static_cast<uint64_t>(grid_.nb_lig);
    default: return 0;
  }
}

bool CellWriter::Prepare(const std::string& name, int64_t records, std::string* err) {
  const size_t cells = static_cast<size_t>(grid_.nb_lig) * static_cast<size_t>(grid_.nb_col);
  const uint64_t bytes = BytesNeeded(records);
  uint64_t available = AvailableMemoryBytes();
  // A figure of 0 for the available memory skips the check instead of refusing the conversion.
  if (bytes != 0 && available != 0 && bytes > available) {
    std::string what = StatName(stat_);
    // Keeps the p of pNN and puts the number in place of the rest, so percent 5 reads p5.
    if (stat_ == Stat::kPercentile) what.replace(1, std::string::npos, FormatD(percent_));
    *err = name + ": the " + what + " of every cell needs " + FormatD(static_cast<int64_t>(bytes >> 20)) +
           " MiB of memory beside the grid, and " + FormatD(static_cast<int64_t>(available >> 20)) +
           " MiB are available";
    return false;
  }
  if (stat_ == Stat::kMean) sums_.assign(cells, 0);
  if (stat_ == Stat::kFirst || stat_ == Stat::kMin || stat_ == Stat::kMax || stat_ == Stat::kRange)
    seen_.assign(words_ * static_cast<size_t>(grid_.nb_lig), 0);
  if (stat_ == Stat::kRange) highs_.assign(cells, 0);
  if (stat_ == Stat::kMedian || stat_ == Stat::kPercentile) held_.resize(static_cast<size_t>(grid_.nb_lig));
  return true;
}

void CellWriter::FinishHeld(int64_t from, int64_t to, int32_t empty) {
  const size_t cols = static_cast<size_t>(grid_.nb_col);
  std::vector<size_t> at(cols + 1);
  std::vector<int32_t> values;
  for (int64_t i = from; i < to; ++i) {
    std::vector<uint64_t>& held = held_[static_cast<size_t>(i)];
    // Counts by cell, then where each cell's values start, then the values
    // placed cell after cell.
    std::fill(at.begin(), at.end(), 0);
    // Each held record has its column in the high 32 bits and its value in the low 32. Counting
    // one place further on makes the running sums the starts: columns 0, 2, 2 of three give 0, 1,
    // 0, 2 and then 0, 1, 1, 3.
    for (uint64_t h : held) ++at[static_cast<size_t>(h >> 32) + 1];
    for (size_t j = 1; j <= cols; ++j) at[j] += at[j - 1];
    values.resize(held.size());
    // A copy moves forward as values are placed, since the starts in `at` are still needed for
    // each cell's size.
    std::vector<size_t> next(at.begin(), at.end() - 1);
    for (uint64_t h : held) values[next[static_cast<size_t>(h >> 32)]++] = static_cast<int32_t>(static_cast<uint32_t>(h));
    // The swap gives the line's memory back at once, which clear() would not do.
    std::vector<uint64_t>().swap(held);
    int32_t* row = grid_.itab[i];
    for (size_t j = 0; j < cols; ++j) {
      const size_t n = at[j + 1] - at[j];
      // The statistic of values in 32 bits lies between them.
      row[j] = n == 0 ? empty : static_cast<int32_t>(OrderStatistic(stat_, percent_, values.data() + at[j], n));
    }
  }
}

void CellWriter::FinishFloat(int64_t from, int64_t to, int32_t empty) {
  const int32_t empty_cell = FloatCell(NearestFloat(empty, float_mm_));
  for (int64_t i = from; i < to; ++i) {
    int32_t* row = grid_.itab[i];
    for (int64_t j = 0; j < grid_.nb_col; ++j) {
      int32_t& cell = row[j];
      if (stat_ == Stat::kMean) {
        // For a mean the cell holds the count of records until this step replaces it.
        int64_t sum = sums_[static_cast<size_t>(i * grid_.nb_col + j)];
        cell = cell == 0 ? empty_cell : FloatCell(NearestFloat(sum, cell * float_mm_));
      } else if (stat_ == Stat::kLast || Seen(i, j)) {
        cell = FloatCell(NearestFloat(cell, float_mm_));  // kLast: the empty ones hold `empty` already
      } else {
        cell = empty_cell;
      }
    }
  }
}

void CellWriter::Finish(int64_t from, int64_t to, int32_t empty) {
  // Tested before kLast, whose cells still need converting when the raster holds floats.
  if (float_mm_ != 0) return FinishFloat(from, to, empty);
  if (stat_ == Stat::kLast) return;
  if (stat_ == Stat::kMedian || stat_ == Stat::kPercentile) return FinishHeld(from, to, empty);
  for (int64_t i = from; i < to; ++i) {
    int32_t* row = grid_.itab[i];
    for (int64_t j = 0; j < grid_.nb_col; ++j) {
      if (stat_ == Stat::kCount) {
        // No record leaves a count of 0, so 0 itself marks the empty cell and no seen bit is
        // needed.
        if (row[j] == 0) row[j] = empty;
      } else if (stat_ == Stat::kMean) {
        int64_t sum = sums_[static_cast<size_t>(i * grid_.nb_col + j)];
        row[j] = row[j] == 0 ? empty : static_cast<int32_t>(RoundedMean(sum, row[j]));
      } else if (!Seen(i, j)) {
        // The bit decides here because a first, lowest or highest altitude may be any number, 0
        // included, so the cell's own value cannot tell that it is empty.
        row[j] = empty;
      } else if (stat_ == Stat::kRange) {
        // Fits: the conversion checked the records' range (Fits).
        row[j] = static_cast<int32_t>(int64_t{highs_[static_cast<size_t>(i * grid_.nb_col + j)]} - row[j]);
      }
    }
  }
}

}  // namespace qrs
